// The settings table of the system: key to value, both text. It is the
// in-memory form of every option file, of the parameter and reply files
// exchanged through the run directory and of a run's machine information.
// Text form: one "key:value" line per entry, each ended by CR LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class OptionMap {
public:
    using Entries = std::map<std::string, std::string>;

    OptionMap();
    // Takes over the other map's entries and its modified flag; separator ';'.
    OptionMap(const OptionMap& other);
    // Sets the modified flag and copies the other map's entries (not its separator).
    OptionMap& operator=(const OptionMap& other);
    ~OptionMap() = default;

    // Same number of entries, equal pairwise in key order.
    bool operator==(const OptionMap& other) const;
    bool operator!=(const OptionMap& other) const { return !(*this == other); }

    // Getters write their output in every case and answer whether a
    // non-empty value was found.
    bool getString(const char* key, std::string& out) const;
    // "TRUE" / "FALSE" only (exact case); another non-empty value answers
    // false and leaves out unchanged; missing or empty sets out false.
    bool getBool(const char* key, bool& out) const;
    // The leading decimal number of the value (0 when it has none).
    bool getInt(const char* key, int32_t& out) const;
    bool getFloat(const char* key, float& out) const;
    // Split at every separator, empty pieces included.
    bool getList(const char* key, std::vector<std::string>& out) const;

    void setValue(const std::string& key, const std::string& value);
    void setString(const char* key, const char* value);
    void setBool(const char* key, bool value);
    void setInt(const char* key, int32_t value);
    void setFloat(const char* key, float value);
    // Joined by the separator; leading empty items vanish.
    void setList(const char* key, const std::vector<std::string>& items);

    void remove(const char* key);
    // Removes the key without touching the modified flag; 0 or 1 entries removed.
    size_t eraseKey(const char* key);

    // Reads "key:value" lines; a repeated key appends ";" and the new value.
    void parseText(const char* text, bool clear);
    // 0, or -1 (map unchanged) when the file is absent, unreadable or short.
    int loadFile(const char* path, bool clear);
    void toText(std::string& out) const;
    // 0, or -1 when the file cannot be created or written.
    int saveFile(const char* path) const;
    // Whether the map is not empty and survives its own text form unchanged;
    // leaves the re-parsed entries in the map.
    bool selfTest();

    bool modified() const { return modified_; }
    void setModified(bool modified) { modified_ = modified; }
    char separator() const { return separator_; }
    void setSeparator(char separator) { separator_ = separator; }

    const Entries& entries() const { return entries_; }
    bool empty() const { return entries_.empty(); }
    size_t size() const { return entries_.size(); }
    void clear();

private:
    const std::string* find(const char* key) const;

    Entries entries_;
    bool modified_ = true;
    char separator_ = ';';
};
