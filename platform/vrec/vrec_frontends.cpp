// Hands a command to the vendor command set the recorder's profile names.
// Each set lives in vrec_fe_<name>.cpp as members of Recorder; it answers the
// commands that are its own and leaves the rest to the MMC set.
#include "platform/vrec/vrec_recorder.h"
#include "platform/vrec/vrec_command.h"

namespace vrec {

bool Recorder::FrontEndDispatch(Command& c) {
    const std::string& fe = config_.frontEnd;
    if (fe.empty()) return false;
    if (fe.rfind("philips", 0) == 0) return PhilipsDispatch(c);
    if (fe == "sony") return SonyDispatch(c);
    if (fe == "ricoh") return RicohDispatch(c);
    if (fe == "jvc") return JvcDispatch(c);
    return false;
}

}  // namespace vrec
