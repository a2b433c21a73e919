// Whether LM, started by runrig --lm on the user's display, could have
// reached one: the display Qt would connect to, named by the environment,
// looked at as the X and Wayland libraries reach it. runrig says why once
// LM has failed, so a user without a display learns what to do.
#pragma once

#include <functional>
#include <string>

namespace kvrunrig {

// Whether the X display named ("[host]:number[.screen]", "unix:number", or a
// socket's path before the ":") takes a connection within 2 s: the local
// socket of that number (abstract, or in /tmp/.X11-unix) for no host or
// "unix", else TCP port 6000 + number on the host.
bool xDisplayAnswers(const std::string& display);

// Why a program started without QT_QPA_PLATFORM reaches no display, in
// words ("" when it could: a platform is named, or the Wayland display
// (WAYLAND_DISPLAY, below XDG_RUNTIME_DIR unless a path) or the X display
// (DISPLAY) takes a connection). `environment` reads a variable (null:
// unset).
std::string noDisplayCause(const std::function<const char*(const char*)>& environment);

}  // namespace kvrunrig
