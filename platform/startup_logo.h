#pragma once
// The platform's own start-up logo, which a window shows from the moment it opens until the app
// asks it to stop (the launcher does so at once: its start scene is the first picture).
// Any thread.

namespace ferry::platform::StartupLogo {

void RequestStop();
bool StopRequested();
// Shows it again for the next window (tests, a host that opens a second window).
void Rearm();

}  // namespace ferry::platform::StartupLogo
