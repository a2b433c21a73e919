// The settings that move the system's roots. This unit is the one place that
// reads them from the environment; every other unit asks here. Values are read
// on every call, so a test that changes a variable sees the change at once.
//
//   KV_NAMESPACE        prefix of every kernel-object name (shared memory,
//                       named mutexes); default "kv" followed by the user id
//   KV_REGISTRY_DIR     root of the registry store;
//                       default $HOME/.kvresearch/registry
//   KV_DEVICE_REGISTRY  root of the device-interface registry;
//                       default $HOME/.kvresearch/devices
//   KV_SIM_ROOT         root of the simulated instruments' files;
//                       default $HOME/.kvresearch/sim
//   KV_APP_DIR          the application folder; default the folder of the
//                       running program
//   KV_GPIB_LIBRARY     the GPIB driver library the GPIB medium loads (a
//                       path; a relative one is taken from the application
//                       folder); default our stand-in "libgpib32.so" there
//   KV_NIDAQ_LIBRARY    the data-acquisition library the NI-DAQ detectors
//                       load in place of "nidaq32.dll" (a path); default our
//                       simulated card "libnidaqsim.so" in the application
//                       folder
//   KV_UI_SCRIPT        an answer file for the user-interface seams: when set,
//                       message boxes, input boxes and file dialogs take their
//                       answers from it and never show (ui/ScriptedSeams.h);
//                       default none (the real windows)
//   KV_UI_LOG           where the scripted seams log the questions;
//                       default the answer file's path followed by ".log"
//   KV_DRIVE_ROOT       the folder that stands for the Windows drives: drive
//                       X: is its subfolder "x" (lower case); default
//                       "<application folder>/drives"
//   KV_DRIVE_<X>        the folder of drive X: alone (KV_DRIVE_C, KV_DRIVE_D
//                       ...), overriding KV_DRIVE_ROOT for that drive
//   KV_SYSTEM_DRIVE     the letter of the system drive ("SystemDrive",
//                       "%SystemDrive%"); default C
//   KV_LOCK_STALE_AGE   seconds after which an empty lock file (left by an
//                       older build, which wrote no holder into it) may be
//                       taken over; default 120
//   KV_LT2E_PORT        the TCP port the network detector (Lumetra2e) is
//                       reached on; default 55000
//   KV_TRANSFER_CAP     the largest block transfer a peer may announce, in
//                       bytes; default 268435456 (256 MB)
//   KV_TIME_SCALE       the factor a program's own waits are taken with, for
//                       tests of programs run as processes (0.05 makes a
//                       5 s wait last 250 ms); default 1, and so is any
//                       value that is not a number above 0 and at most 1
//
// Without HOME the defaults live below "kvresearch-<uid>" in the temporary
// folder ($TMPDIR, else /tmp). That folder is made 0700; one that is there
// already (and its "registry", "devices" and "sim" folders) is used only when
// it is a real folder of ours that no other user may enter, else the program
// stops with a message naming the folder (see checkSharedUserRoot).
#pragma once

#include <string>

namespace kvplat {

// Makes the per-user root `root` in the shared temporary folder (0700) or
// checks the one found there: true when it, and its "registry", "devices"
// and "sim" folders where present, are real folders of ours with no group
// or other access; false with a message naming the folder otherwise.
bool checkSharedUserRoot(const std::string& root, std::string* problem);

std::string kernelNamespace();
std::string registryDir();
std::string deviceRegistryDir();
std::string simRoot();
std::string appDir();  // without a trailing '/'
std::string gpibLibrary();
std::string nidaqLibrary();
std::string uiScript();  // "" when not set
std::string uiLog();     // "" when neither KV_UI_LOG nor KV_UI_SCRIPT is set
std::string driveRoot();  // without a trailing '/'
// The folder that stands for drive `letter` (either case), without a
// trailing '/'; "" for a character that is not a letter.
std::string driveFolder(char letter);
// The system drive's letter, upper case ('C' unless KV_SYSTEM_DRIVE says
// another letter).
char systemDriveLetter();
long long lockStaleAgeSeconds();
long long blockTransferCap();
// KV_TIME_SCALE: in (0, 1]; 1 unless set.
double timeScale();
// The network detector's TCP port (1..65535; 55000 for anything else).
int lt2ePort();

// The POSIX name ("/<namespace>.<kind>.<name>") of a kernel object that the
// system names `name`. A "Global\" or "Local\" prefix is dropped (every name
// lives in the one per-user namespace); '/' and '\' become '_'.
std::string kernelObjectName(const char* kind, const std::string& name);

// Removes every shared-memory object of the namespace `ns` (for test clean-up;
// objects of live processes must not be in it). Returns the count removed.
int removeNamespaceObjects(const std::string& ns);

}  // namespace kvplat
