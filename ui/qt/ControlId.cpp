/*
 * Ids live as each widget's decimal objectName, and lookup searches every descendant of the root
 * for that name.
 */
#include "ui/qt/ControlId.h"

namespace kvui {

void setControlId(QWidget* w, int id) { w->setObjectName(QString::number(id)); }

int controlId(const QWidget* w) {
    bool ok = false;
    int id = w->objectName().toInt(&ok, 10);
    return ok ? id : -1;
}

QWidget* findControl(const QWidget* root, int id) {
    if (!root) return nullptr;
    return root->findChild<QWidget*>(QString::number(id), Qt::FindChildrenRecursively);
}

}  // namespace kvui
