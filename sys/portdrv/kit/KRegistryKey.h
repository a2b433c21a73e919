// A registry key of the store (platform/Registry.h) as the kit offers it to
// drivers: opened from a registry path (the service key as the system passes
// it, "\Registry\Machine\..." or "HKLM\...") and a subkey, optionally
// created; closed when the object goes.
#pragma once

#include "platform/Registry.h"
#include "sys/portdrv/kit/KStatus.h"

#include <string>

namespace kdk {

class KRegistryKey {
public:
    KRegistryKey(const std::string& registryPath, const std::string& subKey, bool create = false);
    ~KRegistryKey() = default;
    KRegistryKey(const KRegistryKey&) = delete;
    KRegistryKey& operator=(const KRegistryKey&) = delete;

    // STATUS_SUCCESS when the key opened, STATUS_OBJECT_NAME_NOT_FOUND when it
    // (or a parent) is missing, STATUS_UNSUCCESSFUL for any other failure.
    NTSTATUS LastError() const { return status_; }

    // 32-bit form: fails (leaving value untouched) when the value is missing
    // or is not a DWORD.
    NTSTATUS QueryValue(const char* name, ULONG* value);

private:
    kvplat::RegKey key_;
    NTSTATUS status_ = STATUS_UNSUCCESSFUL;
};

}  // namespace kdk
