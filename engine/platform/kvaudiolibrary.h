#pragma once
// The system's sound library (ALSA) prints its own errors straight to the terminal: on a machine
// without a sound card, a dozen lines about cards and configuration evaluations, before the audio
// falls back to its dummy driver and says so in the log. Routed, those lines go to the log at
// Debug level, the log file's detail, and the terminal shows what a player needs.
namespace Kelvane {
namespace Platform {

// Routes the sound library's error lines into the log from now on, for the whole process (the
// library is loaded once and shared with the audio system's own use of it). False when the
// library is not there: there is then nothing to route.
bool RouteAudioLibraryMessagesToLog();

} // namespace Platform
} // namespace Kelvane
