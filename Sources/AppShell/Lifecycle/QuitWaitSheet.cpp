#include "AppShell/Lifecycle/QuitWaitSheet.h"

#include "AppShell/Presenter/SheetPresenter.h"

namespace zorvik::appshell {

namespace {

std::string shareLine(const QuitWaitSubject::Share& share) {
    if (share.users.empty()) return "Das Auswerfen von „" + share.name + "“ ist nicht gelungen.";
    std::string line;
    for (std::size_t i = 0; i < share.users.size(); ++i) {
        if (i > 0) line += ", ";
        line += "„" + share.users[i].name + "“ (PID " + std::to_string(share.users[i].pid) + ")";
    }
    line += share.users.size() == 1 ? " benutzt „" : " benutzen „";
    return line + share.name + "“.";
}

}  // namespace

ChoiceRequest QuitWaitSheet::request(const QuitWaitSubject& subject) {
    ChoiceRequest request;
    request.buttons = {{"quitAnyway", "Trotzdem beenden", true, ChoiceButton::Key::none},
                       {"wait", "Warten", false, ChoiceButton::Key::defaultAction}};
    request.cancelID = "wait";
    if (const auto* job = std::get_if<QuitWaitSubject::Job>(&subject.what)) {
        request.title = "Ein Auftrag läuft noch: „" + job->name + "“";
        request.message = "Mit „Trotzdem beenden“ bleibt die angefangene Datei als interne Temp-Datei liegen, nie als "
                          "halbe Datei unter ihrem Namen.";
    } else if (std::holds_alternative<QuitWaitSubject::Undo>(subject.what)) {
        request.title = "Ein Rückgängig läuft noch";
        request.message = "Mit „Trotzdem beenden“ bleibt das Rückgängig unvollständig; was schon zurückgenommen ist, "
                          "bleibt zurückgenommen.";
    } else {
        const auto& shares = std::get<QuitWaitSubject::Volumes>(subject.what).shares;
        if (shares.size() == 1) {
            request.title = "„" + shares.front().name + "“ lässt sich nicht auswerfen";
            request.message = shareLine(shares.front()) + "\nMit „Trotzdem beenden“ bleibt es eingehängt.";
        } else {
            request.title = "Mehrere Freigaben lassen sich nicht auswerfen";
            for (const auto& share : shares) request.message += shareLine(share) + "\n";
            request.message += "Mit „Trotzdem beenden“ bleiben sie eingehängt.";
        }
    }
    return request;
}

void QuitWaitSheet::ask(const QuitWaitSubject& subject, std::function<void(QuitWaitChoice)> answer) {
    const auto presenter = presenter_.lock();
    if (!presenter) return answer(QuitWaitChoice::wait);
    presenter->askChoice(request(subject), HelpTopic::editor, [answer = std::move(answer)](const std::string& id) {
        answer(id == "quitAnyway" ? QuitWaitChoice::quitAnyway : QuitWaitChoice::wait);
    });
}

}  // namespace zorvik::appshell
