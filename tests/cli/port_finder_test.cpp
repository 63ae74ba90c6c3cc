// USB selectors of --port against a fixed set of ports, and the ports listing.

#include "port_finder.h"

#include <gtest/gtest.h>

#include "cli_rig.h"

namespace vq::cli {
namespace {

std::vector<PortDetails> Bench() {
    // Two adapters of one make, told apart only by their serial numbers, and one other.
    return {
        {"/dev/ttyUSB0",
         {"/dev/serial/by-id/usb-FTDI_FT232R_A10KX3-if00-port0"},
         0x0403,
         0x6001,
         "A10KX3",
         "FTDI",
         "FT232R USB UART",
         {}},
        {"/dev/ttyUSB1",
         {},
         0x0403,
         0x6001,
         "B77Q01",
         "FTDI",
         "FT232R USB UART",
         "ModemManager (pid 812)"},
        {"/dev/ttyACM0", {}, 0x1a86, 0x7523, {}, "QinHeng", "USB Serial", {}},
        {"/dev/ttyS0", {}, std::nullopt, std::nullopt, {}, {}, {}, {}},
    };
}

struct SelectorCase {
    const char* selector;
    const char* device;     // empty: an error
    const char* errorPart;  // a text the error must hold
};

TEST(PortFinder, UsbSelectorsPickOnePortOrNameTheCandidates) {
    const SelectorCase cases[] = {
        {"/dev/ttyUSB7", "/dev/ttyUSB7", ""},  // a path is taken as given
        {"COM3", "COM3", ""},
        {"usb:0403:6001:B77Q01", "/dev/ttyUSB1", ""},
        {"usb:1A86:7523", "/dev/ttyACM0", ""},  // hex digits in either case
        {"USB:1a86:7523", "/dev/ttyACM0", ""},
        {"usb:0403:6001", "",
         "matches several ports, add the serial number: /dev/ttyUSB0 "
         "usb:0403:6001:A10KX3, /dev/ttyUSB1 usb:0403:6001:B77Q01"},
        {"usb:0403:6001:b77q01", "", "matches no port; USB ports present: /dev/ttyUSB0"},
        {"usb:dead:beef", "", "usb:1a86:7523"},
        {"usb:0403", "", "takes usb:VID:PID or usb:VID:PID:SERIAL"},
        {"usb:0403:6001:", "", "takes usb:VID:PID"},
        {"usb:10000:6001", "", "takes usb:VID:PID"},
        {"usb:xyz:6001", "", "takes usb:VID:PID"},
    };
    for (const SelectorCase& c : cases) {
        const PortChoice choice = ResolvePort(c.selector, Bench());
        EXPECT_EQ(choice.device, QString(c.device)) << c.selector;
        EXPECT_TRUE(choice.error.contains(c.errorPart))
            << c.selector << ": " << choice.error.toStdString();
        EXPECT_EQ(choice.error.isEmpty(), *c.device != '\0') << c.selector;
    }
    EXPECT_EQ(ResolvePort("usb:1a86:7523", {}).error,
              "\"usb:1a86:7523\" matches no port; no USB serial port is present");
}

TEST(PortFinder, ListingShowsWhatTellsTwoAdaptersApart) {
    const QString text = DescribePorts(Bench());
    EXPECT_TRUE(
        text.startsWith("/dev/ttyUSB0\n"
                        "  by-id:        /dev/serial/by-id/usb-FTDI_FT232R_A10KX3-if00-port0\n"
                        "  USB ids:      vendor 0403, product 6001\n"
                        "  select with:  --port usb:0403:6001:A10KX3\n"
                        "  maker:        FTDI\n"
                        "  description:  FT232R USB UART\n"
                        "  serial:       A10KX3\n"
                        "  in use:       no\n"))
        << text.toStdString();
    EXPECT_TRUE(
        text.contains("/dev/ttyUSB1\n  USB ids:      vendor 0403, product 6001\n"
                      "  select with:  --port usb:0403:6001:B77Q01\n"));
    EXPECT_TRUE(text.contains("  in use:       by ModemManager (pid 812)\n"));
    EXPECT_TRUE(text.contains("  select with:  --port usb:1a86:7523\n"));
    EXPECT_TRUE(text.endsWith("/dev/ttyS0\n  in use:       no\n"));
    EXPECT_EQ(DescribePorts({}), "no serial ports found\n");
}

// The real tool: a selector that matches nothing is a usage error, before any radio is reached.
TEST(PortFinder, UnmatchedSelectorIsAUsageError) {
    const test::CliRun run = test::RunCli({"program", "--port", "usb:dead:beef"});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.startsWith("vqflash-cli: \"usb:dead:beef\" matches no port; "))
        << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty());
}

}  // namespace
}  // namespace vq::cli
