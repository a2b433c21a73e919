/*
 * Holds option keys and their text values, with typed getters and setters that format and parse
 * through the C-locale helpers. parseText reads "key: value" lines and toText writes them back
 * with CR LF, and loadFile and saveFile build on these two. Every changing call except eraseKey
 * sets the modified flag.
 */
#include "core/OptionMap.h"

#include "core/CLocale.h"
#include "core/FileUtils.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

OptionMap::OptionMap() = default;

OptionMap::OptionMap(const OptionMap& other)
    : entries_(other.entries_)
    , modified_(other.modified_)
    , separator_(';')
{
}

OptionMap& OptionMap::operator=(const OptionMap& other)
{
    // Assignment marks the map as modified even when it assigns to itself, and it does not copy
    // the separator.
    modified_ = true;
    if (this != &other)
        entries_ = other.entries_;
    return *this;
}

bool OptionMap::operator==(const OptionMap& other) const
{
    return entries_ == other.entries_;
}

const std::string* OptionMap::find(const char* key) const
{
    if (!key)
        return nullptr;
    auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second;
}

bool OptionMap::getString(const char* key, std::string& out) const
{
    const std::string* v = find(key);
    if (!v) {
        out.clear();
        return false;
    }
    out = *v;
    // An empty stored value is copied out but reported as false, the same answer as for an absent
    // key.
    return !v->empty();
}

bool OptionMap::getBool(const char* key, bool& out) const
{
    const std::string* v = find(key);
    if (!v || v->empty()) {
        out = false;
        return false;
    }
    if (*v == "TRUE") {
        out = true;
        return true;
    }
    if (*v == "FALSE") {
        out = false;
        return true;
    }
    // Any text other than TRUE or FALSE, lower case included, gives false and leaves out as it
    // was.
    return false;
}

bool OptionMap::getInt(const char* key, int32_t& out) const
{
    const std::string* v = find(key);
    if (!v || v->empty()) {
        out = 0;
        return false;
    }
    if (!kvcore::scanInt32(v->c_str(), out))
        out = 0;
    return true;
}

bool OptionMap::getFloat(const char* key, float& out) const
{
    const std::string* v = find(key);
    if (!v || v->empty()) {
        out = 0.0f;
        return false;
    }
    // Any non-empty text answers true; the end of the parsed number is not checked.
    out = static_cast<float>(kvcore::parseDouble(v->c_str(), nullptr));
    return true;
}

bool OptionMap::getList(const char* key, std::vector<std::string>& out) const
{
    out.clear();
    const std::string* v = find(key);
    if (!v || v->empty())
        return false;
    size_t start = 0;
    for (;;) {
        // Example with ';': "a;;b;" gives a, an empty item, b and a final empty item.
        const size_t pos = v->find(separator_, start);
        if (pos == std::string::npos) {
            out.push_back(v->substr(start));
            break;
        }
        out.push_back(v->substr(start, pos - start));
        start = pos + 1;
    }
    return true;
}

void OptionMap::setValue(const std::string& key, const std::string& value)
{
    entries_[key] = value;
    modified_ = true;
}

void OptionMap::setString(const char* key, const char* value)
{
    setValue(key ? key : "", value ? value : "");
}

void OptionMap::setBool(const char* key, bool value)
{
    setValue(key ? key : "", value ? "TRUE" : "FALSE");
}

void OptionMap::setInt(const char* key, int32_t value)
{
    setValue(key ? key : "", kvcore::formatInt(value));
}

void OptionMap::setFloat(const char* key, float value)
{
    setValue(key ? key : "", kvcore::formatFixed6(static_cast<double>(value)));
}

void OptionMap::setList(const char* key, const std::vector<std::string>& items)
{
    std::string joined;
    for (const std::string& item : items) {
        // The separator is added only once joined holds text, so leading empty items vanish: {"",
        // "x"} is stored as x.
        if (!joined.empty())
            joined += separator_;
        joined += item;
    }
    setValue(key ? key : "", joined);
}

void OptionMap::remove(const char* key)
{
    if (key)
        entries_.erase(key);
    modified_ = true;
}

size_t OptionMap::eraseKey(const char* key)
{
    // Unlike remove, this leaves the modified flag alone and returns erase's count.
    return key ? entries_.erase(key) : 0;
}

void OptionMap::clear()
{
    entries_.clear();
    modified_ = true;
}

void OptionMap::parseText(const char* text, bool clear)
{
    if (clear)
        entries_.clear();
    modified_ = true;
    if (!text)
        return;

    const char* p = text;
    // A text that is empty or starts with a line end holds no line at all.
    while (*p != '\0' && *p != '\r' && *p != '\n') {
        const char* lineEnd = p;
        while (*lineEnd != '\0' && *lineEnd != '\r' && *lineEnd != '\n')
            ++lineEnd;

        const char* s = p;
        while (s < lineEnd && kvcore::isCSpace(*s))
            ++s;
        // Lines whose first non-space character is # or : are skipped, and so are lines with no
        // colon. The key ends at the first colon, so a value may hold more colons.
        if (s < lineEnd && *s != '#' && *s != ':') {
            const char* colon = static_cast<const char*>(std::memchr(s, ':', static_cast<size_t>(lineEnd - s)));
            if (colon) {
                const char* keyEnd = colon;
                while (keyEnd > s && kvcore::isCSpace(keyEnd[-1]))
                    --keyEnd;
                const char* v = colon + 1;
                while (v < lineEnd && kvcore::isCSpace(*v))
                    ++v;
                const char* vEnd = lineEnd;
                while (vEnd > v && kvcore::isCSpace(vEnd[-1]))
                    --vEnd;
                std::string key(s, keyEnd);
                std::string value(v, vEnd);
                auto it = entries_.find(key);
                if (it == entries_.end()) {
                    entries_.emplace(std::move(key), std::move(value));
                } else {
                    // A repeated key is appended with ';' whatever separator_ holds: "a: 1"
                    // followed by "a: 2" gives "1;2".
                    it->second += ";";
                    it->second += value;
                }
            }
        }

        p = lineEnd;
        // Every run of CR and LF is skipped, so blank lines inside the text are dropped.
        while (*p == '\r' || *p == '\n')
            ++p;
    }
}

int OptionMap::loadFile(const char* path, bool clear)
{
    // A failure answers -1 before anything is parsed, so the map stays as it was.
    if (!path || allocCheckpoint(KV_ALLOC_PLACE) != 0)
        return -1;
    // Only a regular file, and never more than an option file can be.
    std::string text;
    if (!kvplat::readFileBounded(path, text, kMaxTextFile))
        return -1;
    parseText(text.c_str(), clear);
    return 0;
}

void OptionMap::toText(std::string& out) const
{
    out.clear();
    for (const auto& [key, value] : entries_) {
        out += key;
        out += ':';
        out += value;
        // Each line is the key, a colon, the value and CR LF, in the map's own iteration order.
        out += "\r\n";
    }
}

int OptionMap::saveFile(const char* path) const
{
    if (!path)
        return -1;
    std::string text;
    toText(text);
    // A failure (a full disk) keeps the previous file whole. Run and user
    // data: readable by its owner only.
    return kvplat::saveFile(path, text, nullptr, 0600) ? 0 : -1;
}

bool OptionMap::selfTest()
{
    // Round trip: the text form must parse back into the same entries. A value that holds a line
    // end or starts or ends with spaces would not come back unchanged.
    const Entries copy = entries_;
    std::string text;
    toText(text);
    clear();
    // An empty map fails the test, and clear() has still marked it as modified.
    if (copy.empty())
        return false;
    parseText(text.c_str(), true);
    return entries_ == copy;
}
