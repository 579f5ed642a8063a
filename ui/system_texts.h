#pragma once

#include <string>

#include <QString>

#include "platform/sys_error.h"

namespace tarvel {

// The system's answer in Russian, whatever the machine's locale: "доступ запрещён".
QString SystemErrorText(int error);
QString SystemErrorText(TSysError error);

// A system failure that ended a command, about the file or directory at `path`:
// "Не удалось записать «/media/disk/x»: на устройстве не осталось места".
QString SysFailureText(TSysError error, const std::string& path);

}  // namespace tarvel
