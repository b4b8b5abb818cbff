// The debug trace of the device drivers and the image writer. Release and
// debug builds alike write nothing: calls cost nothing and may stay in the
// code. Needs neither Qt nor any library.
#pragma once

template <typename... Args>
inline void Trace(const char* format, const Args&... args) {
    (void)format;
    ((void)args, ...);
}
