#include "core/common/instancelock.h"

#include "core/common/privatefiles.h"

#include <QStandardPaths>

QString instanceLockPath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) {
        // Not the temporary folder: a lock there could be taken by any user.
        folder =
            QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + u"/quillvane";
        PrivateFiles::makeFolder(folder);
    }
    return folder + u"/quillvane.lock";
}
