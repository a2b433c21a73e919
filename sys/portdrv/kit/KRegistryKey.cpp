/*
 * Joins the registry path and the subkey into one path, then opens or creates the store key there.
 * It maps the store's error to a status, and QueryValue reads DWORD values from that key.
 */
#include "sys/portdrv/kit/KRegistryKey.h"

namespace kdk {

KRegistryKey::KRegistryKey(const std::string& registryPath, const std::string& subKey, bool create)
{
    std::string path = registryPath;
    // For example, "HKLM\Svc" and "Parameters" give "HKLM\Svc\Parameters". A path already ending
    // in a backslash gets no extra one, and an empty subkey leaves the path unchanged.
    if (!subKey.empty()) {
        if (!path.empty() && path.back() != '\\')
            path += '\\';
        path += subKey;
    }
    bool ok = create ? key_.create(path) : key_.open(path);
    if (ok)
        status_ = STATUS_SUCCESS;
    else if (key_.lastError() == kvplat::RegError::NotFound)
        status_ = STATUS_OBJECT_NAME_NOT_FOUND;
    else
        status_ = STATUS_UNSUCCESSFUL;
}

NTSTATUS KRegistryKey::QueryValue(const char* name, ULONG* value)
{
    // This also refuses any use of a key that failed to open.
    if (!key_.isOpen() || !value)
        return STATUS_INVALID_PARAMETER;
    kvplat::RegValue v;
    if (!key_.readValue(name, v))
        return STATUS_OBJECT_NAME_NOT_FOUND;
    // A value of any other type is rejected without touching *value.
    if (v.type != kvplat::RegType::Dword)
        return STATUS_UNSUCCESSFUL;
    *value = v.dword;
    return STATUS_SUCCESS;
}

}  // namespace kdk
