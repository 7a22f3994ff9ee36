#pragma once

#include <QtCore/QString>
#include <QtGui/QColor>

#include <optional>

class UsersViewController;

// One column of one row of a users list: the text or an image (a resource image name), whether
// the text is italic, and its colour. An absent text or image is none.
struct UsersViewCellInfo {
    std::optional<QString> text;
    std::optional<QString> image;
    bool italic = false;
    QColor color;

    bool operator==(const UsersViewCellInfo&) const = default;
};

// Where a users list takes its rows from. It must answer for the state it has just changed:
// the list captures a row when it is told of the change.
class UsersViewDataSource {
public:
    virtual ~UsersViewDataSource() = default;
    virtual int usersListCount(UsersViewController* list) = 0;
    virtual UsersViewCellInfo usersListCellInfoForColIndexList(int column, int index, UsersViewController* list) = 0;
};

// Who learns of a users list's selection and gestures.
class UsersViewDelegate {
public:
    virtual ~UsersViewDelegate() = default;
    virtual void userSelected(UsersViewController* list) = 0;
    virtual void usersTouchGestureMade(UsersViewController* list) = 0;
    virtual void usersSwipeGestureMade(UsersViewController* list) = 0;
};
