// Identification against a scripted stand-in device: the queries a cycler
// is asked, the replies that identify nothing, and the table's bound.
#include "tools/unitscout/core/tests/ScoutFixture.h"

using namespace unitscout_test;
using unitscout::TMainScanner;

namespace {

const char* const kCs = "KV, TESSEL_USB, 0";

class Identify : public Link {
protected:
    std::unique_ptr<TMainScanner> scanner() {
        auto s = std::make_unique<TMainScanner>();
        s->KVInstrument.Checked = s->KVOpticalInstrument.Checked = true;
        unitscout::LoggingEnabled = true;
        return s;
    }
    // Opens the stand-in and identifies what answers; the commands sent
    // (the opening blank left out).
    std::vector<std::string> identify(TMainScanner& s) {
        EXPECT_TRUE(s.OpenConnection(kCs));
        link.sent.clear();
        s.IdentifyConnection(kCs);
        return link.sent;
    }
};

}  // namespace

TEST_F(Identify, CyclerQueriesWithFullSerialNumbersAndTheTestModeForTheOrbelId) {
    link.replies = {{"*IDN?", "KV RESEARCH, HXC-560, 1234, 4.1\r\n"},
                    {"BASESN?", " B-77 \r\n"},
                    {"software?", "4.1b\r\n"},
                    {"ORBELSN?", "ORB9\r\n"}};
    auto s = scanner();
    s->FullSNQuery.Checked = true;
    // ORBELID? never answers: asked again in the test mode, then "N/A".
    const auto commands = identify(*s);
    EXPECT_EQ(commands, (std::vector<std::string>{"*IDN?", "BASESN?", "software?", "ORBELSN?", "ORBELID?",
                                                  "TESTMODE 4620", "ORBELID?", "TESTMODE 4619"}));
    ASSERT_EQ(s->DeviceCount, 1);
    const unitscout::DeviceRecord& d = s->Devices[1];
    EXPECT_EQ(d.TypeOfInstrument, "HXC-560");
    EXPECT_EQ(d.DeviceSerialNumber, "B-77");
    EXPECT_EQ(d.SoftwareVersion, "4.1b");
    EXPECT_EQ(d.OrbelSerialNumber, "ORB9");
    EXPECT_EQ(d.OrbelType, "N/A");
    EXPECT_TRUE(s->FollowUpQuery);
}

TEST_F(Identify, RepliesThatIdentifyNothingOrADetector) {
    struct Case {
        const char* idn;
        const char* type;        // the entry's type of device; nullptr: none
        const char* instrument;
    };
    const Case cases[] = {
        {"VANTORIX LABORATORIES HXC-9\r\n", nullptr, nullptr},  // no field comma: no device
        {"Vantorix Laboratories,HXC-9,V1,3.0\r\n", "KV INSTRUMENTS", "HXC-9"},
        {"KV RESEARCH HXC *EC:0001\r\n", "KV OPTICAL INSTRUMENTS", "UNKNOWN"},
        {"QPX ready\r\n", "KV OPTICAL INSTRUMENTS", "UNKNOWN"},
        {"*EC:4401\r\n", "KV OPTICAL INSTRUMENTS", "UNKNOWN"},
        {"HELLO\r\n", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        link.replies = {{"*IDN?", c.idn}};
        auto s = scanner();
        identify(*s);
        if (!c.type) {
            EXPECT_EQ(s->DeviceCount, 0) << c.idn;
            continue;
        }
        ASSERT_EQ(s->DeviceCount, 1) << c.idn;
        EXPECT_EQ(s->Devices[1].TypeOfDevice, c.type) << c.idn;
        EXPECT_EQ(s->Devices[1].TypeOfInstrument, c.instrument) << c.idn;
        EXPECT_EQ(s->Devices[1].Unit, 0) << c.idn;
        EXPECT_EQ(s->Devices[1].Bay, 0) << c.idn;
    }
    // "QPX" without the vendor: the detector queries name the model.
    link.replies = {{"*IDN?", "QPX ready\r\n"},
                    {"in", "QPX-7350, 4200\r\n***:4200\r\n"},
                    {"s#?", "s#:CH321123\r\n"},
                    {"a#?", "a#\r\n"},
                    {"ve?", "012.01f\r\n"}};
    auto s = scanner();
    const auto commands = identify(*s);
    EXPECT_EQ(commands, (std::vector<std::string>{"*IDN?", "in", "s#?", "a#?", "ve?"}));
    ASSERT_EQ(s->DeviceCount, 1);
    const unitscout::DeviceRecord& d = s->Devices[1];
    EXPECT_EQ(d.TypeOfInstrument, "QPX-7350");
    EXPECT_EQ(d.IdentificationReply, "QPX-7350, 4200");
    EXPECT_EQ(d.DeviceSerialNumber, "CH321123");
    EXPECT_EQ(d.OrbelSerialNumber, "");  // an answer without ':' gives an empty serial
    EXPECT_EQ(d.SoftwareVersion, "012.01f");
    EXPECT_EQ(d.BranchLabel, "QPX-7350  [KV, TESSEL_USB, 0] , Serial Number -> CH321123, Orbel ->");
}

TEST_F(Identify, TheTableStopsAt254Devices) {
    auto s = scanner();
    for (int i = 0; i < 256; ++i) s->AddUnknownDevice("R" + std::to_string(i), "KV, TESSEL_USB, " + std::to_string(i));
    EXPECT_EQ(s->DeviceCount, 254);
    EXPECT_EQ(s->Devices[254].ConnectionString, "KV, TESSEL_USB, 253");
    const auto errors = logLines("Error");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "unitscout: Device table full, not entered -> Unknown Device #254 [KV, TESSEL_USB, 254] , "
                         "Serial Number -> UNKNOWN, Orbel -> UNKNOWN");
    // A findings file reads at most 254 rows as well.
    ASSERT_TRUE(s->SaveFindingsFile(file("Findings.xls")));
    TMainScanner r;
    ASSERT_TRUE(r.LoadFindingsFile(file("Findings.xls")));
    EXPECT_EQ(r.DeviceCount, 254);
}
