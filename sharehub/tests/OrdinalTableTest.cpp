// The eleven exports bound by ordinal, as a caller that loads the library at
// run time binds them: the table's entry n - 1 is ordinal n and is the same
// function as the export of that name.
#include "sharehub/ShareHub.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

struct Library {
    void* handle = dlopen(KV_SHAREHUB_PATH, RTLD_NOW | RTLD_LOCAL);
    ~Library()
    {
        if (handle) dlclose(handle);
    }
};

}  // namespace

TEST(ShareHubOrdinals, EveryOrdinalIsTheExportOfItsName)
{
    Library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    const auto* table = static_cast<const ShareOrdinalTable*>(dlsym(lib.handle, "sharehubOrdinals"));
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->count, 11u);

    // Ordinal n and its name, written out as callers know them.
    const char* const byOrdinal[11] = {"CreateMsgQ", "GetFirstShare", "GetNextShare", "InitDLL",
                                       "LockIPC",    "RcvFromMsgQ",   "RemoveMsgQ",   "SendToMsgQ",
                                       "SetShareAttachedPID", "UnLockIPC", "UninitDLL"};
    for (int n = 1; n <= 11; ++n) {
        void* named = dlsym(lib.handle, byOrdinal[n - 1]);
        ASSERT_NE(named, nullptr) << byOrdinal[n - 1];
        EXPECT_EQ(reinterpret_cast<void*>(table->entries[n - 1]), named) << "ordinal " << n;
        EXPECT_STREQ(kShareExportNames[n - 1], byOrdinal[n - 1]);
    }
}

TEST(ShareHubOrdinals, CallsBoundByOrdinalWork)
{
    Library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    const auto* table = static_cast<const ShareOrdinalTable*>(dlsym(lib.handle, kShareOrdinalTableName));
    ASSERT_NE(table, nullptr);
    const auto getFirst = reinterpret_cast<ShareGetFirstShareFn>(table->entries[1]);
    // No buffer: 19015, whatever the queues.
    EXPECT_EQ(getFirst(nullptr), sharehub_rc::kBadEntry);
}
