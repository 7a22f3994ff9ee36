#pragma once

// The headers nearly every file of the app and its tests includes.
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtCore/QPointer>
#include <QtCore/QSharedPointer>
#include <QtWidgets/QWidget>
#include <QtWidgets/QMessageBox>

#include <functional>
#include <memory>
#include <string>
#include <vector>
