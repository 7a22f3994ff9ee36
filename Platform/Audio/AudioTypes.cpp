#include "Platform/Audio/AudioTypes.h"

const char* audioStepName(EAudioStep step) {
    switch (step) {
    case EAudioStep::CreateGraph: return "CreateGraph";
    case EAudioStep::AddOutputNode: return "AddOutputNode";
    case EAudioStep::AddMixerNode: return "AddMixerNode";
    case EAudioStep::OpenGraph: return "OpenGraph";
    case EAudioStep::GetMixerUnit: return "GetMixerUnit";
    case EAudioStep::SetMixerBusCount: return "SetMixerBusCount";
    case EAudioStep::SetOutputStreamFormat: return "SetOutputStreamFormat";
    case EAudioStep::SetSampleRate: return "SetSampleRate";
    case EAudioStep::SetMaximumFramesPerSlice: return "SetMaximumFramesPerSlice";
    case EAudioStep::SetPlaybackCallback: return "SetPlaybackCallback";
    case EAudioStep::ConnectMixer: return "ConnectMixer";
    case EAudioStep::InitializeGraph: return "InitializeGraph";
    case EAudioStep::StartGraph: return "StartGraph";
    case EAudioStep::GetRunningStatus: return "GetRunningStatus";
    case EAudioStep::SetGain: return "SetGain";
    case EAudioStep::StopGraph: return "StopGraph";
    case EAudioStep::InstantiateUnit: return "InstantiateUnit";
    case EAudioStep::EnableOutput: return "EnableOutput";
    case EAudioStep::EnableInput: return "EnableInput";
    case EAudioStep::DisableOutput: return "DisableOutput";
    case EAudioStep::SetRecordingCallback: return "SetRecordingCallback";
    case EAudioStep::SetInputStreamFormat: return "SetInputStreamFormat";
    case EAudioStep::SetNoBufferAllocation: return "SetNoBufferAllocation";
    case EAudioStep::InitializeUnit: return "InitializeUnit";
    case EAudioStep::StartUnit: return "StartUnit";
    case EAudioStep::StopUnit: return "StopUnit";
    case EAudioStep::RenderInput: return "RenderInput";
    case EAudioStep::ActivateSession: return "ActivateSession";
    case EAudioStep::DeactivateSession: return "DeactivateSession";
    case EAudioStep::SetSessionCategory: return "SetSessionCategory";
    case EAudioStep::SetSessionMixWithOthers: return "SetSessionMixWithOthers";
    case EAudioStep::SetSessionDuckOthers: return "SetSessionDuckOthers";
    case EAudioStep::Count: break;
    }
    return "";
}
