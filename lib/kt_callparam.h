// CallParameter: the program's command line as option letters and values.
// "-X..." gives option X with the rest of the argument as value; a bare "-X"
// is no entry of its own, but its letter goes to a following argument that
// is not an option ("-D /some/folder" is D with the folder). Any other
// argument (paths beginning with "/" included) is an entry whose value is
// the whole argument and whose letter is 0 unless a bare option preceded it.
// At most 50 entries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CallParameter {
public:
    static constexpr int kMaxEntries = 50;

    CallParameter(int argc, const char* const* argv);
    CallParameter(int argc, char** argv);

    int16_t GetCount() const { return static_cast<int16_t>(entries_.size()); }
    // For 0 <= index < count: the value into value (when given) and the
    // option letter; otherwise value becomes empty and the result is 0.
    char GetParameter(int index, std::string* value) const;
    char GetParameter(int index, std::string& value) const { return GetParameter(index, &value); }
    // The option letter; 0 when index is out of range.
    char GetOption(int index) const;
    // The value; empty when index is out of range.
    std::string GetValue(int index) const;

private:
    struct Entry {
        char option;
        std::string value;
    };
    std::vector<Entry> entries_;
};
