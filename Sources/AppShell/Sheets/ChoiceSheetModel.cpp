#include "AppShell/Sheets/ChoiceSheetModel.h"

#include "AppShell/Sheets/SheetAnswer.h"

namespace zorvik::appshell {

void ChoiceSheetModel::pick(const std::string& id) { answerOnce(onFinish, id); }
void ChoiceSheetModel::cancel() { answerOnce(onFinish, cancelID); }

}  // namespace zorvik::appshell
