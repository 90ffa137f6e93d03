#include "AppShell/Sheets/ConfirmSheetModel.h"

#include "AppShell/Sheets/SheetAnswer.h"

namespace zorvik::appshell {

ConfirmSheetModel::ConfirmSheetModel(const commands::ConfirmRequest& request)
    : title(request.title),
      message(request.message),
      destructive(request.destructive),
      proceedTitle(request.proceedTitle),
      showsCancelKey(request.showsCancelKey) {}

void ConfirmSheetModel::proceed() { answerOnce(onFinish, true); }
void ConfirmSheetModel::cancel() { answerOnce(onFinish, false); }

}  // namespace zorvik::appshell
