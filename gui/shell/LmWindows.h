// LM's windows made known to the shell: the empty view pages, the
// quantitation, melting-curve, analysis, protocol, plate, status and master
// views, the document layer and the run control. LM installs them at
// start-up (with the protocol check); the tests that play LM in-process
// install the same set.
#pragma once

void InstallLmWindows();
