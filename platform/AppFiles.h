// Names of files in the application folder that more than one program (or a
// program and the test trees that imitate an installation) agree on.
#pragma once

namespace kvplat {

// In "<application folder>/data": present once the main program has started
// on this installation and asked its first-start questions; absent on the
// first start.
inline constexpr char kFirstStartMarker[] = "firststart.done";

}  // namespace kvplat
