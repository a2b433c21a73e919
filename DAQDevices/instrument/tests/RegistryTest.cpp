// The detector and cycler-link registries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "DAQDevices/instrument/InstrumentRegistry.h"
#include "DAQDevices/instrument/Nullmetra.h"

namespace {

// Registered below as "Nullmetra3" only so that a name falls between "Nullmetra2" and "Nullmetra4"
// in the listing; the null it returns is never used.
Instrument* makeNothing() { return nullptr; }
// Fixed, distinct, never-dereferenced pointers let a test tell which cycler factory ran by
// comparing the value returned.
CCycler* fakeCycler() { return reinterpret_cast<CCycler*>(static_cast<uintptr_t>(0x1234)); }
CCycler* laterCycler() { return reinterpret_cast<CCycler*>(static_cast<uintptr_t>(0x5678)); }

TEST(RegistryTest, NullmetraNamesMakeTheSameClass) {
    for (const char* name : {"Nullmetra", "Nullmetra2", "Nullmetra4"}) {
        // Seeded with a non-null value so the check below proves createInstrument writes its out
        // parameter.
        Instrument* out = reinterpret_cast<Instrument*>(1);
        std::unique_ptr<Instrument> made(createInstrument(name, out));
        ASSERT_NE(made, nullptr) << name;
        EXPECT_EQ(out, made.get());
        EXPECT_NE(dynamic_cast<Nullmetra*>(made.get()), nullptr) << name;
        EXPECT_EQ(made->typeName(), "Nullmetra") << name;
    }
}

TEST(RegistryTest, UnregisteredOrEmptyFactoryGivesNone) {
    Instrument* out = reinterpret_cast<Instrument*>(1);
    // The out parameter is reset to null on failure, for both registries.
    EXPECT_EQ(createInstrument("nullmetra", out), nullptr);  // names compare exactly
    EXPECT_EQ(out, nullptr);
    CCycler* cycler = reinterpret_cast<CCycler*>(1);
    EXPECT_EQ(createCycler("NoSuchLink", cycler), nullptr);
    EXPECT_EQ(cycler, nullptr);
    // Registering a null factory is accepted, but creating by that name still yields null.
    ASSERT_TRUE(registerInstrumentType("RegistryTestNull", nullptr));
    out = reinterpret_cast<Instrument*>(1);
    EXPECT_EQ(createInstrument("RegistryTestNull", out), nullptr);
    EXPECT_EQ(out, nullptr);
}

TEST(RegistryTest, LaterFactoryWinsAndListingIsInByteOrder) {
    ASSERT_TRUE(registerCyclerType("RegistryTestLink", &fakeCycler));
    // Registering the same name again replaces the factory, so laterCycler's pointer comes back.
    ASSERT_TRUE(registerCyclerType("RegistryTestLink", &laterCycler));
    CCycler* out = nullptr;
    EXPECT_EQ(createCycler("RegistryTestLink", out), laterCycler());
    ASSERT_TRUE(registerCyclerType("RegistryTestB", &fakeCycler));
    ASSERT_TRUE(registerCyclerType("RegistryTest_a", &fakeCycler));
    ASSERT_TRUE(registerCyclerType("RegistryTestA", &fakeCycler));

    // Byte order: upper case before '_' before lower case.
    std::vector<std::string> ours;
    // The registries are shared by every test in the process, so only names with this prefix are
    // compared.
    for (const auto& name : cyclerTypeNames())
        if (name.rfind("RegistryTest", 0) == 0) ours.push_back(name);
    EXPECT_EQ(ours, (std::vector<std::string>{"RegistryTestA", "RegistryTestB", "RegistryTestLink", "RegistryTest_a"}));

    ASSERT_TRUE(registerInstrumentType("Nullmetra3", &makeNothing));
    const auto names = instrumentTypeNames();
    auto at = [&](const char* n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
    // at() returns names.size() for a missing name, so this first proves "Nullmetra4" is listed
    // before the order checks rely on it.
    ASSERT_LT(at("Nullmetra4"), static_cast<long>(names.size()));
    EXPECT_LT(at("Nullmetra"), at("Nullmetra2"));
    EXPECT_LT(at("Nullmetra2"), at("Nullmetra3"));
    EXPECT_LT(at("Nullmetra3"), at("Nullmetra4"));
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

}  // namespace
