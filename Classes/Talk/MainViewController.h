#pragma once

#include "Classes/Audio/AUAudioControllerDelegate.h"
#include "Classes/Services/ActionSheet.h"
#include "Classes/Services/AlertView.h"
#include "Classes/Services/Friend.h"
#include "Classes/Services/Participant.h"
#include "Classes/Services/ParticipantsArray.h"
#include "Classes/Services/TalkScreenHandle.h"
#include "Classes/Services/ViewTimer.h"
#include "Classes/Shell/DeviceServices.h"
#include "Classes/Social/RemoveIgnoresViewControllerDelegate.h"
#include "Classes/Support/TipsViewController.h"
#include "Classes/Talk/ChannelFrequencyView.h"
#include "Classes/Talk/MainActionSheetsController.h"
#include "Classes/Talk/UsersViewDataSource.h"
#include "Platform/CStreamSettings.h"
#include "QXThreads/CTimeStamp.h"

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>
#include <QtGui/QIcon>
#include <QtWidgets/QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class AUAudioController;
class AlertView;
class AlertsViewController;
class AudioBarsView;
class BroadcastNodeAttributes;
class BroadcastParticipantUpdate;
class CDistributedGandryClient;
class FavesView;
class MainViewControllerLink;
class FrequencyLocksController;
class FriendsController;
class ModalAudioController;
class QAbstractButton;
class QLabel;
class QPushButton;
class SliderDialView;
class SystemSound;
class URLRequestViewController;
class UIStickButton;
class UsersViewController;
namespace Ui {
class MainView;
}

// The talk screen and the one owner of the connection to the platform: it owns the client
// core, the audio controller, the recording-playback coordinator, the friends model and the
// keys model of the tuned frequency. Every other screen reaches it and the client only through
// its TalkScreenHandle, which goes empty when the talk screen ends (terminate).
//
// One class, its code split by concern:
//   MainViewController.cpp              start-up, client callbacks, state views, accessors
//   MainViewControllerConnection.cpp    the sign-in run and the client's status reports
//   MainViewControllerLifecycle.cpp     background, keep-alive, disconnect and terminate
//   MainViewControllerTalk.cpp          talk button, floor and whisper requests
//   MainViewControllerDisplays.cpp      public, whisper and friends renderings
//   MainViewControllerParticipants.cpp  participants of the frequency and the users lists
//   MainViewControllerAudio.cpp         incoming audio and audio-session events
//   MainViewControllerIgnores.cpp       the ignore list and abuse reports
//   MainViewControllerFrequency.cpp     frequency changes from the screen
//   MainViewControllerViews.cpp         view construction and the top-bar buttons
// Everything runs on the main thread, except the client callbacks (which only build values and
// post to the main thread) and the host look-up thread.
class MainViewController : public QWidget,
                           public TalkScreen,
                           public ChannelFrequencyViewDelegate,
                           public UsersViewDataSource,
                           public UsersViewDelegate,
                           public AUAudioControllerDelegate,
                           public TipsViewControllerDelegate,
                           public RemoveIgnoresViewControllerDelegate,
                           public MainActionSheetsControllerDelegate {
    Q_OBJECT

public:
    // pttState: which state view is shown (also the index into stateViews).
    enum : std::int32_t {
        StateAuthentication = 0,
        StatePublic = 1,
        StateWhisper = 2,
        StateFriendsWhisper = 3,
        StateDisconnected = 4,
        StateNone = 6, // before any state view was shown
    };
    // pttDisconnectedState: what entering the disconnected view does next.
    enum : std::int32_t {
        DisconnectedToSignIn = 0,
        DisconnectedReconnect = 1,
        DisconnectedReconnectAfterCountdown = 2,
    };
    // pttAuthenticationState: the authentication view's text.
    enum : std::int32_t {
        AuthenticationProbing = 0,
        AuthenticationInitializing = 1,
        AuthenticationGeneratingKeys = 2,
        AuthenticationAuthenticating = 3,
    };
    // pttPublicState.
    enum : std::int32_t {
        PublicTuning = 0,
        PublicTuningFailed = 1,
        PublicIdle = 2,
        PublicFloorRequested = 3,
        PublicTalking = 4,
        PublicListening = 5,
        PublicFloorDenied = 6,
    };
    // pttWhisperState and pttFriendsWhisperState.
    enum : std::int32_t {
        WhisperIdle = 0,
        WhisperRequesting = 1,
        WhisperWhispering = 2,
        WhisperFailed = 3,
        WhisperIncoming = 4,
        WhisperInterrupted = 5,
    };
    // The six talk-screen sounds, indexes of soundIds.
    enum SoundId { SOTSound = 0, WSOTSound, WSORSound, EOTSound, NACKSound, VoteOutSound, SoundCount };

    // Layout constants of the talk screen (points), used by the view builders.
    static constexpr float usersCountOffset = -66.0f;
    static constexpr float dndLabelBottomDistance = 17.0f;
    static constexpr float hitZoneLabelWidth = 182.0f;
    static constexpr float hitZoneLabelOffset = 61.0f;
    static constexpr float hitZoneLabelHeight = 90.0f;
    static constexpr float friendsButtonX = 245.0f;
    static constexpr float friendsButtonOffset = 80.0f;
    static constexpr float backgroundingButtonX = 235.0f;
    static constexpr float backgroundingButtonOffset = 50.0f;
    static constexpr float audioControlButtonX = 35.0f;
    static constexpr float authenticationTextY = 63.5f;

    explicit MainViewController(QWidget* parent = nullptr);
    ~MainViewController() override;

    // ---- Start-up and the sign-in run -----------------------------------------------------

    // Called once by the app delegate right after it made the controller and added its view.
    void startup();
    // Starts a sign-in run with the stored credentials.
    void startAuthentication() override;
    // The host look-up's continuation on the main thread: gives the client the resolved
    // address (none when the look-up failed) and starts its security set-up.
    void startGandryConnectionSequence();

    // ---- State views ----------------------------------------------------------------------

    void switchToState(std::int32_t state);
    void switchDisconnectedState(std::int32_t value);
    void switchAuthenticationState(std::int32_t value);
    void switchPublicState(std::int32_t value);
    void switchWhisperState(std::int32_t value);
    void switchFriendsWhisperState(std::int32_t value);
    void switchToAuthenticationState();
    void switchToDisconnectedState();
    void switchToPublicState();
    void switchToWhisperState();
    void switchToFriendsWhisperState();
    void setAuthenticationStateVisible(bool visible);
    void setDisconnectedStateVisible(bool visible);
    void setPublicStateVisible(bool visible);
    void setWhisperStateVisible(bool visible);
    void setFriendsWhisperStateVisible(bool visible);
    // The end of switchToState's animation; previousState is the state it left.
    void viewsTransitionCallbackFinishedContext(std::int32_t previousState);
    // After registration: the hit zone, its label and the DND label for accounts, the dial.
    void switchToMainActive(bool active);
    void enabledAudioLevels();
    void disableAudioLevels();
    // Sets the frequency display to the number and tunes it as a settled dial would.
    void tuneToFrequency(int frequency) override;

    // ---- The client's status reports (main thread) ----------------------------------------

    void statusChangeDisconnected();
    void statusChangeInitializingSecurity();
    void statusChangeGeneratingKeys();
    void statusChangeSecurityInitializationSuccessful();
    void statusChangeSecurityInitializationFailed();
    void statusChangeConnectionFailed();
    void statusChangeConnecting();
    void statusChangeConnected();
    void statusChangeRegistering();
    void statusChangeRegistered();
    void statusChangeRegistrationFailed();
    void statusChangeTuning();
    void statusChangeTuned();
    void statusChangeTuningFailed();
    void adminChanged();
    void floorTimeLimitChanged();
    void newMessageReceived();
    // Hides the message-waiting button (the message log calls it after fetching).
    void resetMWI() override;
    // The answer of every alert of the screen, told apart by identity.
    void alertViewClickedButtonAtIndex(AlertView* alert, int buttonIndex);
    // One map per stored ignored name, in list order: "isFriend" (bool) and "name".
    QVariantList getIgnoreList() const override;

    // ---- Talk button, floor and whisper requests --------------------------------------------

    void setHitZoneVisibility(bool visible);
    void pttButtonPressed();
    void pttButtonReleased();
    void hitZoneButtonPressed();
    void hitZoneButtonReleased();
    void allIdle();
    void floorRequested();
    void floorGranted();
    void whisperRequested();
    void whisperGranted();
    void floorPreempted();
    void floorDenied();
    void whisperDenied();
    void whisperRejected();
    void whisperPreempted();
    void votedOutNoVoice();
    void votedOutOrange();
    void votedOutGreen();
    void updateVoteoutStatus(int colour);
    // ---- Talking and whispering: timers, the start-of-talk sound, the hit-zone hold
    void floorHoldTimerCallback();
    void whisperHoldTimerCallback();
    void ignoreUserTimerFired();
    // The end of the "SOT" or "WSOT" sound, on the main thread: voice streaming starts here.
    void SOTSystemSoundCompletionCallback();
    // Votes the participant out, without sound.
    void voteOutStatusViewVoteOut(const ParticipantPointer& participant);
    // The participant of channelUsers named by the whisper list's selected row; none without a
    // selection or when that participant has left.
    ParticipantPointer selectedWhisperParticipant() const;
    // The friend of friendsUsers named by the friends list's selected row; none without one.
    FriendPointer selectedWhisperFriend() const;
    // The first turn of the floor countdown: the floor time limit less the start-of-talk delay
    // counted in started 2-second steps.
    static std::int32_t floorCountdownStart(std::int32_t floorTimeLimit, std::int64_t elapsedMilliseconds);

    // ---- Public, whisper and friends renderings ---------------------------------------------

    void floorFailureTransitionCallback();
    void whisperFailureTransitionCallback();
    void tuningFailureRetryTimerFired();

    // ---- Participants of the frequency --------------------------------------------------------

    void addChannelParticipant(const ParticipantPointer& participant);
    void removeChannelParticipant(std::uint32_t participantId);
    // The map holds "ID" (qulonglong) and, as reported, "PUBLIC_DND", "WHISPER_DND",
    // "VOTEOUT", "ADMIN" (int).
    void updateChannelParticipantDND(const QVariantMap& update);
    void updateChannelParticipantVoteOut(const QVariantMap& update);
    void updateChannelParticipantAdmin(const QVariantMap& update);
    void topicChanged();
    void lockStateChanged();
    void extendedAttributesChanged();
    void updateChannelUsersCount();
    void updateFloorParticipant();
    int usersListCount(UsersViewController* list) override;
    QString usersListUserNameAtIndexList(int index, UsersViewController* list);
    UsersViewCellInfo usersListCellInfoForColIndexList(int column, int index, UsersViewController* list) override;
    void userSelected(UsersViewController* list) override;
    void usersTouchGestureMade(UsersViewController* list) override;
    void usersSwipeGestureMade(UsersViewController* list) override;

    // ---- Incoming audio and the audio session -------------------------------------------------

    void floorAudioWillStartFromSource(std::uint64_t sourceId) override;
    void floorAudioDidStartFromSource(std::uint64_t sourceId) override;
    void floorAudioDidStop() override;
    void whisperAudioWillStartFromSource(std::uint64_t sourceId) override;
    void whisperAudioDidStartFromSource(std::uint64_t sourceId) override;
    void whisperAudioDidStop() override;
    void audioRecordingDidStart() override;
    void audioRecordingDidStop() override;
    void audioInterruptionBegin() override;
    void audioInterruptionEnd() override;
    void audioInputIsAvailableChanged(bool available) override;
    void floorAudioPoke();
    void whisperAudioPoke();
    void updateFloorForAudioFrom(std::uint32_t sourceId);
    void updateWhisperForAudioFrom(std::uint32_t sourceId);

    // ---- Frequency changes ----------------------------------------------------------------

    void frequencyTransientChanged() override;
    void frequencyChanged() override;
    void frequencyTouchGestureMade() override;
    void frequencyLeftButtonTapped() override;
    void frequencyRightButtonTapped() override;
    void doFrequencyChanged(bool force);

    // ---- Participant and menu actions -----------------------------------------------------

    void updateDNDStatus();
    // ---- Ignores and abuse reports
    // Puts the participant's name on the stored ignore list (at most 20 names, no repeats) and
    // marks the friend and the channel participant of that name; the server is not told.
    bool addIgnoreList(const ParticipantPointer& participant);
    // Tells the server, takes the name off the stored list and unmarks its participant and friend.
    void removeIgnoreListEntryForUsername(const QString& username) override;
    void removeIgnoreListEntry(int index);
    // Reports the user to the web API's "ReportAbuse.php"; source is "PublicMode", "WhisperMode" or
    // "IncomingWhisper".
    void reportAbuseAbuserAdminSource(const QString& username, bool abuserAdmin, const QString& source);
    // The report's answers (the web API runner's delegate calls).
    void reportAbuseAttachView(QWidget* progressView);
    void reportAbuseFailed(const QString& message);
    void reportAbuseSucceeded();
    // ---- Action sheets and what their entries do
    void mainActionSheetButtonPressedType(std::int32_t type) override;
    // Votes the participant out, or (an admin) back in; plays the vote-out sound.
    void voteOutSet(const ParticipantPointer& participant, bool out);
    // Whether ordinary vote-out may be offered: no named participant of the frequency is an admin.
    bool isVoteOutAvailable() const;
    // The controller of the sheet opened last, until CANCEL releases it.
    MainActionSheetsController* actionSheetsController() const { return mainActionSheetsController; }
    // The output volume dialog while it is open.
    QWidget* volumeDialog() const { return volumeDialogValue; }
    // The alert an entry showed last (add friend, shout-out, admin confirmations), while open.
    AlertView* actionAlert() const { return actionAlertValue; }
    // The first public rendering after installation shows the featured channels once.
    void showFeaturedChannelsOnFirstRun();
    // The support screen that the support entry shows in a modal navigation; the program installs
    // the maker (the screen lives in the web page's library). Without one the entry shows nothing.
    static void setSupportScreenMaker(std::function<QWidget*()> maker);

    // ---- Views and top-bar buttons --------------------------------------------------------

    void initMainState();
    void initDisconnectedState();
    void initAuthenticationState();
    void initPublicState();
    void initWhisperState();
    void initFriendsWhisperState();
    void updateFriendsButton();
    void updateSettingsButton();
    void updateBackgroundingButton();
    void updateAudioControlButton();
    void updateMWIButton();
    void friendsButtonPressed();
    void settingsButtonPressed();
    void mwiButtonPressed();
    void backgroundingButtonPressed();
    void audioControlButtonPressed();
    void tipsViewDismissed() override;
    // The backgrounding sheet's answer: button 0 toggles backgrounding.
    void backgroundingSheetClickedButtonAtIndex(int buttonIndex);
    // Settings menu: its root page lives with the in-app web page's library, whose program
    // installs the maker; without one the settings button opens nothing.
    static void setSettingsMenuMaker(std::function<QWidget*()> maker);

    // ---- Background, keep-alive and stop ----------------------------------------------------

    void applicationDidEnterBackground();
    void applicationWillEnterForeground();
    // Holds the app awake in the background while incoming audio starts.
    void audioPoke();
    void handleVoipKeepalive();
    // Stops talking and playing, disconnects the client and enters the disconnected view.
    void disconnect();
    // The end of the talk screen: closes every screen presented over it, empties its handle,
    // stops the timers and the look-up, shuts the audio down, detaches and deletes the client.
    void terminate();
    // The handle the other screens reach the talk screen through; empty once it has ended.
    TalkScreenHandle handle() const { return life.handle(); }

    // ---- Staying connected: the terms page's answer and the push-token registration ----
    // The terms page's answer through the "zelk:" scheme: "accept" reconnects at once, anything
    // else disconnects and goes back to the sign-in screens; the page is dismissed either way.
    void termsUrlAction(const QString& fragment);
    // Registers the device token with the maker's web API, once per run of the program.
    void registerApnsTokenWithServer();
    bool audioHoldRunning() const { return audioHoldBackgroundTask != DeviceServices::InvalidBackgroundTask; }
    ActionSheet* backgroundingActionSheet() const { return backgroundingSheet; }

    // The view's appearance, passed on by the app delegate.
    void viewDidAppear(bool animated);
    void viewWillDisappear(bool animated);
    // Says once, when the view first appears, that the sound device has no output (nothing can
    // be heard or said) or no input (the talk button stays grey), when so.
    void tellUnusableAudio();
    AlertView* audioDeviceAlert() const { return audioDeviceAlertValue; }

    // ---- Accessors --------------------------------------------------------------------------

    CDistributedGandryClient* gandryClient() const override { return gandryClientValue.get(); }
    AUAudioController* audioController() const override { return audioControllerValue.get(); }
    void setAudioController(std::unique_ptr<AUAudioController> value);
    ModalAudioController* modalAudioController() const override { return modalAudioControllerValue; }
    FriendsController* friendsController() const override { return friendsControllerValue; }
    FrequencyLocksController* frequencyLocksController() const override {
        return frequencyLocksControllerValue;
    }
    std::int32_t pttState() const { return pttStateValue; }
    std::int32_t pttDisconnectedState() const { return pttDisconnectedStateValue; }
    std::int32_t pttAuthenticationState() const { return pttAuthenticationStateValue; }
    std::int32_t pttPublicState() const { return pttPublicStateValue; }
    std::int32_t pttWhisperState() const { return pttWhisperStateValue; }
    std::int32_t pttFriendsWhisperState() const { return pttFriendsWhisperStateValue; }
    QString gandryAuthenticationType() const override { return gandryAuthenticationTypeValue; }
    void setGandryAuthenticationType(const QString& value) { gandryAuthenticationTypeValue = value; }
    QString gandryUsername() const override { return gandryUsernameValue; }
    QString gandryPassword() const { return gandryPasswordValue; }
    void setGandryPassword(const QString& value) override { gandryPasswordValue = value; }
    QLabel* pttButtonBackground() const override { return pttButtonBackgroundValue; }
    // The client's status (0 to 13), 0 without a client.
    int gandryStatus() const;
    // The number the frequency display shows (not the client's frequency).
    int frequency() const override;
    bool isAnonymous() const { return gandryUsernameValue.isEmpty(); }
    bool manualSignout() const { return manualSignoutValue; }
    const ParticipantsArray& channelUsersArray() const { return channelUsers; }
    const ParticipantsArray& channelAnonymousUsersArray() const { return channelAnonymousUsers; }
    const ParticipantsArray& friendsUsersArray() const { return friendsUsers; }
    const ParticipantPointer& ownParticipant() const { return selfParticipant; }
    // The views, for the app delegate, the screens and checks.
    QWidget* stateView(std::int32_t state) const;
    QLabel* authenticationLabel() const { return authenticationActionLabel; }
    QLabel* disconnectionLabel() const { return mainDisconnectionLabel; }
    ChannelFrequencyView* frequencyDisplay() const { return publicChannelFrequencyLabel; }
    SliderDialView* dial() const { return sliderDial; }
    UIStickButton* talkButton() const { return pttButton; }
    QPushButton* messageWaitingButton() const { return mwiButton; }
    QPushButton* audioButton() const { return audioControlButton; }
    QPushButton* backgroundButton() const { return backgroundingButton; }
    QLabel* talkButtonRim() const { return pttButtonRim; }
    AlertsViewController* announcements() const { return announceAlertsController; }
    // The alert of the screen on show (registration and key failures), null when none.
    AlertView* shownAlert() const;
    // The sound played for an id, for the screens that play the talk-screen sounds.
    SystemSound* sound(SoundId id) const;

    // The client's callbacks: each runs on the thread the client calls it on and posts the
    // report to the main thread (waiting only for "tuned" and frequency-attribute changes).
    static void clientStatusCallback(int status, void* context);
    static void floorStateCallback(int subStatus, void* context);
    static void channelAttributesCallback(const BroadcastNodeAttributes* changed, void* context);
    static void participantChangeCallback(const BroadcastParticipantUpdate* update, void* context);
    static void clientEventCallback(int event, void* context);

protected:
    void showEvent(QShowEvent* event) override;
    // The media keys (previous/next track) act as the dial's buttons.
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Shared with the look-up thread: cancelled by terminate, read before posting. The thread
    // only resolves; the main thread hands the address to the client.
    struct HostLookup {
        std::atomic<bool> cancelled{false};
        std::string address;
        unsigned short port = 0;
    };

    void initGandryState();
    void registerClientCallbacks();
    void detachClientCallbacks();
    // The stream settings the client's connections are opened with: the configured trust
    // anchors and control host name.
    Platform::CStreamSettings streamSettings() const;
    void sendRegistration();
    void showRegistrationFailureAlert(int cause);
    void answerKeysFailure(int buttonIndex);
    void authenticationAnimationTick();
    void audioLevelTick();

    // State fields.
    std::int32_t pttStateValue = StateNone;
    std::int32_t pttDisconnectedStateValue = DisconnectedToSignIn;
    std::int32_t pttAuthenticationStateValue = AuthenticationProbing;
    std::int32_t pttPublicStateValue = PublicTuning;
    std::int32_t pttWhisperStateValue = WhisperIdle;
    std::int32_t pttFriendsWhisperStateValue = WhisperIdle;

    // Views (children of this widget).
    QWidget* backgroundView = nullptr;
    QLabel* statusBarImageView = nullptr;
    QWidget* stateViews[5] = {};
    QLabel* dndStatusLabel = nullptr;
    UIStickButton* pttButton = nullptr;
    QLabel* pttButtonRim = nullptr;
    QLabel* pttButtonBackgroundValue = nullptr;
    QPushButton* hitZone = nullptr;
    bool ignoreHitzoneButtonRelease = false;
    FavesView* favesArea = nullptr;
    QLabel* hitZoneLabel = nullptr;
    SliderDialView* sliderDial = nullptr;
    AlertsViewController* announceAlertsController = nullptr;
    QPushButton* friendsButton = nullptr;
    QPushButton* backgroundingButton = nullptr;
    QPushButton* audioControlButton = nullptr;
    QPushButton* settingsButton = nullptr;
    QPushButton* mwiButton = nullptr;
    QLabel* mainDisconnectionLabel = nullptr;
    QLabel* authenticationActionLabel = nullptr;
    ViewTimer authenticationAnimationTimer;
    QLabel* publicChannelUsersNumberLabel = nullptr;
    QLabel* lockImage = nullptr;
    ChannelFrequencyView* publicChannelFrequencyLabel = nullptr;
    AudioBarsView* publicAudioBarsView = nullptr;
    std::uint32_t floorParticipantId = 0;
    ParticipantPointer floorParticipant;
    std::int32_t floorParticipantAnnounceId = 0;
    UsersViewController* whisperUsersListView = nullptr;
    QLabel* whisperLabel = nullptr;
    AudioBarsView* whisperAudioBarsView = nullptr;
    AudioBarsView* friendsAudioBarsView = nullptr;
    UsersViewController* friendsWhisperUsersListView = nullptr;
    QLabel* friendsWhisperLabel = nullptr;
    std::uint32_t whisperParticipantId = 0;
    ParticipantPointer whisperParticipant;
    std::int32_t whisperParticipantAnnounceId = 0;
    bool friendWhisper = false;
    bool whisperRejectedValue = false;
    ViewTimer whisperRejectionPressedTimer;
    QByteArray ignoredParticipantName;
    bool offlineFriendWhisper = false;

    // The connection.
    std::unique_ptr<CDistributedGandryClient> gandryClientValue;
    QString gandryAuthenticationTypeValue;
    QString gandryUsernameValue;
    QString gandryPasswordValue;
    ParticipantsArray channelUsers;
    ParticipantsArray channelAnonymousUsers;
    ParticipantsArray friendsUsers;
    FriendsController* friendsControllerValue = nullptr;
    FrequencyLocksController* frequencyLocksControllerValue = nullptr;
    ParticipantPointer selfParticipant;
    std::unique_ptr<SystemSound> soundIds[SoundCount];
    std::unique_ptr<AUAudioController> audioControllerValue;
    ModalAudioController* modalAudioControllerValue = nullptr;
    ViewTimer testAudioTimer;
    ViewTimer whisperFailureTransitionTimer;
    ViewTimer tuningFailureRetryTimer;

    // Alerts: not owned once shown (they delete themselves when answered); compared by identity.
    QPointer<AlertView> registrationFailureAlert;
    QPointer<AlertView> notAgreedToTermsAlert;
    QPointer<AlertView> ignoreUserAlert;
    QPointer<AlertView> blockUserAlert;
    QPointer<AlertView> reportAbuseConfirmation;
    QPointer<AlertView> makeAdminConfirmation;
    QPointer<AlertView> makePermAdminConfirmation;
    QPointer<AlertView> pendingActivationAlert;
    QPointer<AlertView> facebookIdNotFoundAlert;
    // The device's keys could not be set up: try again, or start over with a new pair.
    QPointer<AlertView> keysFailureAlert;

    // The talk button.
    // The timer service's clock at the floor request, in milliseconds.
    std::int64_t requestFloorTime = 0;
    bool floorHoldPending = false;
    bool whisperHoldPending = false;
    ViewTimer floorHoldTimer;
    ViewTimer whisperHoldTimer;
    bool originalIdleTimerDisabled = false;

    bool clientAdmin = false;
    bool manualSignoutValue = false;
    // Set by disconnect() until the next sign-in: the client's report of the disconnection it
    // asked for is no lost connection.
    bool disconnectRequested = false;
    bool backgroundSupported = false;
    // Whether the app holds itself awake for incoming audio (0: none).
    DeviceServices::BackgroundTaskId audioHoldBackgroundTask = DeviceServices::InvalidBackgroundTask;
    std::shared_ptr<HostLookup> gandryHostLookupThread;
    // What the client's callbacks reach the screen through.
    std::shared_ptr<MainViewControllerLink> callbackLink;

    // ---- The listening road: the views' form and the steps the renderings share ----------
public:
    // The talk button's picture for its normal or disabled state (a resource image name).
    QString talkButtonImage(QIcon::Mode mode) const {
        return mode == QIcon::Disabled ? talkButtonDisabledImage : talkButtonNormalImage;
    }
    QString hitZonePicture() const { return hitZoneImage; }
    QLabel* usersCountLabel() const { return publicChannelUsersNumberLabel; }
    QLabel* lockIcon() const { return lockImage; }
    QLabel* doNotDisturbLabel() const { return dndStatusLabel; }
    UsersViewController* whisperList() const { return whisperUsersListView; }
    // ---- Talking and whispering: views and state for the screen's checks
    UsersViewController* friendsList() const { return friendsWhisperUsersListView; }
    QLabel* whisperTextLabel() const { return whisperLabel; }
    QLabel* friendsWhisperTextLabel() const { return friendsWhisperLabel; }
    QPushButton* hitZoneButton() const { return hitZone; }
    QLabel* hitZoneText() const { return hitZoneLabel; }
    QLabel* statusBarImage() const { return statusBarImageView; }
    const ParticipantPointer& whisperingParticipant() const { return whisperParticipant; }
    bool isFriendWhisper() const { return friendWhisper; }
    bool whisperHoldIsPending() const { return whisperHoldPending; }
    bool floorHoldIsPending() const { return floorHoldPending; }
    // The alerts of the hit-zone hold and of the abuse report, null when none is open.
    AlertView* ignoreAlert() const { return ignoreUserAlert; }
    AlertView* blockAlert() const { return blockUserAlert; }
    AlertView* reportAbuseAlert() const { return reportAbuseConfirmation; }
    AlertView* ignoreListFullAlert() const { return ignoreListFullAlertView; }

private:
    void hideFloorAnnouncement();
    void hideWhisperAnnouncement();
    // Applies an attribute update to the named participant with its "ID"; the whisper list draws
    // the row again when the change answers that something changed.
    void updateChannelParticipant(const QVariantMap& update, const std::function<bool(Participant&)>& change);
    // Talk button off, announcements gone, no users count, hit zone hidden.
    void quietPublic();
    void showPublicHitZone();
    void setTalkButtonImage(const QString& name, QIcon::Mode mode);
    void setHitZoneLook(const QString& zoneImage, const QColor& captionColour);
    void setUpTalkView(SliderDialViewDelegate* dialDelegate, std::int32_t dialSteps, const QString& zoneImage,
                       const QColor& captionColour);
    void layOutForScreenHeight(int screenHeight);
    void fitStateViewsToTheirViews();
    QRect stateViewHome(QWidget* view) const;
    // Whether the client is in a status that takes a tune or a seek (registered or tuned).
    bool clientAcceptsTuning() const;
    void seekFrequency(bool forward);

    // ---- Staying connected ----
    void endAudioHold();
    ViewTimer audioHoldTimer;
    QPointer<ActionSheet> backgroundingSheet;

    // Shared so that its deleter is fixed where the form is complete.
    std::shared_ptr<Ui::MainView> mainViewForm;
    QString talkButtonNormalImage;
    QString talkButtonDisabledImage;
    QString hitZoneImage;

    // ---- Talking and whispering
    // Whether the client takes a whisper request now (tuned, nothing of its own under way).
    bool clientTakesWhisperRequest() const;
    bool listenOnlyNow() const;
    // The failure-button look: red while disabled.
    void showFailureButton();
    // The whisper views' list mode: the list follows the dial, the hit zone shows.
    void setListMode(UsersViewController* list, bool on);
    void renderWhisperView(bool friends);
    void showVotedOutAlert();
    void sendBlockFriend(const QByteArray& username);
    std::shared_ptr<URLRequestViewController> requestController;
    // Hears the report's runner for the screen (the screen is not the runner's delegate itself).
    std::shared_ptr<class ReportAbuseAnswers> reportAbuseAnswers;
    QPointer<AlertView> ignoreListFullAlertView;
    QPointer<AlertView> votedOutAlert;
    QPointer<AlertView> audioDeviceAlertValue;
    bool audioDevicesTold = false;
    ViewTimer floorFailureTransitionTimer;

    // ---- Action sheets and what their entries do
    MainActionSheetsController* newActionSheetsController();
    // The sheet's participant while it is still on the frequency (or a friend); none otherwise.
    ParticipantPointer presentActionParticipant() const;
    void answerAdminConfirmation(AlertView* alert, int buttonIndex);
    void showActionAlert(const QString& titleKey, const QString& message, const QString& cancelKey);
    void showAdminConfirmation(QPointer<AlertView> MainViewController::*field, const QString& keyPrefix,
                               const QString& name);
    void presentFeaturedChannels(bool popular);
    void presentOnRoot(QWidget* screen);
    void showVolumeDialog();
    QPointer<MainActionSheetsController> mainActionSheetsController;
    QPointer<QWidget> volumeDialogValue;
    QPointer<AlertView> actionAlertValue;

    // ---- The end of the talk screen
    // Closes the screens presented over the talk screen and the windows they opened.
    void closePresentedScreens();
    // Deletes the client (its services stopped) while serving the results it waits to hand over.
    void deleteClient();
    // Last, so that it ends before anything it reaches goes.
    TalkScreenLife life{this};
};
