// The talk screen's participants of the tuned frequency and its users lists.

#include "Classes/Talk/MainViewController.h"

void MainViewController::addChannelParticipant(const ParticipantPointer&) {}
void MainViewController::removeChannelParticipant(std::uint32_t) {}
void MainViewController::updateChannelParticipantDND(const QVariantMap&) {}
void MainViewController::updateChannelParticipantVoteOut(const QVariantMap&) {}
void MainViewController::updateChannelParticipantAdmin(const QVariantMap&) {}
void MainViewController::topicChanged() {}
void MainViewController::lockStateChanged() {}
void MainViewController::extendedAttributesChanged() {}
void MainViewController::updateChannelUsersCount() {}
void MainViewController::updateFloorParticipant() {}
int MainViewController::usersListCount(UsersViewController*) { return 0; }
QString MainViewController::usersListUserNameAtIndexList(int, UsersViewController*) { return QString(); }
UsersViewCellInfo MainViewController::usersListCellInfoForColIndexList(int, int, UsersViewController*) {
    return UsersViewCellInfo();
}
void MainViewController::userSelected(UsersViewController*) {}
void MainViewController::usersTouchGestureMade(UsersViewController*) {}
void MainViewController::usersSwipeGestureMade(UsersViewController*) {}
