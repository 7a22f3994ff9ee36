#include "Classes/Account/AccountChangePage.h"

#include "Classes/Services/AlertView.h"
#include "Classes/Services/URLRequestViewController.h"

#include <QtWidgets/QLineEdit>

void AccountChangePage::submitOnReturn(const QList<QLineEdit*>& fields, const std::function<void()>& submit) {
    for (QLineEdit* field : fields) {
        connect(field, &QLineEdit::returnPressed, this, [this, field, submit] {
            submittingField = field;
            submit();
        });
    }
}

void AccountChangePage::showFailure(const QString& message) {
    AlertView* alert = showRequestErrorAlert(message);
    connect(alert, &AlertView::clickedButtonAtIndex, this, [this] {
        if (submittingField) {
            submittingField->setFocus();
        }
    });
}

bool AccountChangePage::passes(const QString& failureKey) {
    if (failureKey.isEmpty()) {
        return true;
    }
    showFailure(text(failureKey));
    return false;
}

void AccountChangePage::startRequest(const QString& script,
                                     const QList<QPair<QString, QString>>& parameters) {
    if (submittingField) {
        submittingField->clearFocus();
    }
    requestController = URLRequestViewController::create();
    requestController->startRequestParametersDelegate(script, parameters, this);
}
