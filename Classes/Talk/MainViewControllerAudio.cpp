// The talk screen's incoming audio and audio-session events.

#include "Classes/Talk/MainViewController.h"

void MainViewController::floorAudioWillStartFromSource(std::uint64_t) {}
void MainViewController::floorAudioDidStartFromSource(std::uint64_t) {}
void MainViewController::floorAudioDidStop() {}
void MainViewController::whisperAudioWillStartFromSource(std::uint64_t) {}
void MainViewController::whisperAudioDidStartFromSource(std::uint64_t) {}
void MainViewController::whisperAudioDidStop() {}
void MainViewController::audioRecordingDidStart() {}
void MainViewController::audioRecordingDidStop() {}
void MainViewController::audioInterruptionBegin() {}
void MainViewController::audioInterruptionEnd() {}
void MainViewController::audioInputIsAvailableChanged(bool) {}
void MainViewController::floorAudioPoke() {}
void MainViewController::whisperAudioPoke() {}
void MainViewController::updateFloorForAudioFrom(std::uint32_t) {}
void MainViewController::updateWhisperForAudioFrom(std::uint32_t) {}
void MainViewController::updateDNDStatus() {}
