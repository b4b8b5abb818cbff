#include "lib/kt_callparam.h"

CallParameter::CallParameter(int argc, char** argv) : CallParameter(argc, const_cast<const char* const*>(argv)) {}

CallParameter::CallParameter(int argc, const char* const* argv) {
    char pending = 0; // letter of a bare option waiting for its value
    for (int i = 1; argv && i < argc && static_cast<int>(entries_.size()) < kMaxEntries; ++i) {
        const std::string arg = argv[i] ? argv[i] : "";
        if (!arg.empty() && arg[0] == '-') {
            char letter = arg.size() >= 2 ? arg[1] : 0;
            if (arg.size() > 2) {
                entries_.push_back(Entry{letter, arg.substr(2)});
                pending = 0;
            } else {
                pending = letter; // "-f": no entry; the letter waits
            }
        } else {
            entries_.push_back(Entry{pending, arg});
            pending = 0;
        }
    }
}

char CallParameter::GetParameter(int index, std::string* value) const {
    if (index < 0 || index >= static_cast<int>(entries_.size())) {
        if (value) value->clear();
        return 0;
    }
    if (value) *value = entries_[static_cast<size_t>(index)].value;
    return entries_[static_cast<size_t>(index)].option;
}

char CallParameter::GetOption(int index) const {
    if (index < 0 || index >= static_cast<int>(entries_.size())) return 0;
    return entries_[static_cast<size_t>(index)].option;
}

std::string CallParameter::GetValue(int index) const {
    std::string v;
    GetParameter(index, &v);
    return v;
}
