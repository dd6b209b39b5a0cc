// Lib_GESTUTE, the fixed messages of user management.  They are not numbered
// messages of the message file: the texts live here, with their icons.
#include <map>
#include <string>

#include "framework/users/user_management.h"
#include "framework/util/numbered_messages.h"
#include "platform/msgbox.h"

namespace qorvan {
namespace {

struct UserMessage {
  int icon;
  const char* text;
};

// Windows-1252 texts; a line break is CR LF.
const std::map<int, UserMessage> kUserMessages = {
    {90012, {platform::kMbIconWarning, "Funzione non attivabile. Ci sono altri utenti!"}},
    {95052,
     {platform::kMbIconWarning, "E' in corso un'operazione esclusiva sugli archivi dall'utente: %1"}},
    {95158, {platform::kMbIconError, "Errore chiamata %1\r\n(%2)"}},
    {95179,
     {platform::kMbIconError,
      "Il valore della propriet\xE0 App.Title <%1> \xE8 diverso dal valore <%2> presente nella "
      "Gestione Utenti."}},
    {95180,
     {platform::kMbIconError,
      "Errore di scrittura nella Gestione Utenti del campo %1 , Valore [%2]"}},
    {95183,
     {platform::kMbIconWarning,
      "l 'utente %1 non \xE8 abilitato ad utilizzare il programma %2.\r\n(Gestione Utenti - "
      "Sezione Programmi)"}},
    {95184, {platform::kMbIconError, "Il programma %1 non \xE8 presente nella Gestione Utenti."}},
    {95185, {platform::kMbIconError, "Numero utenti superiore a 99."}},
    {95187, {platform::kMbIconWarning, "L'utente %1 non ha l'accesso %2 nella Gestione Utenti."}},
    {95223,
     {platform::kMbIconWarning, "L'utente %1 non ha l'autorizzazione a %2 nella Gestione Utenti."}},
    {95226,
     {platform::kMbIconWarning,
      "l'utente %1 non ha l'autorizzazione a %2 nella Gestione Utenti\r\n(i dati trasferiti "
      "da/verso altre procedure non sono inseriti/aggiornati)."}},
    {95255, {platform::kMbIconWarning, "%1 \xE8 in uso dall'utente %2"}},
};

void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
  size_t pos = 0;
  while ((pos = text.find(what, pos)) != std::string::npos) {
    text.replace(pos, what.size(), with);
    pos += with.size();
  }
}

}  // namespace

void ShowUserMessage(int number, const std::string& t1, const std::string& t2) {
  auto it = kUserMessages.find(number);
  // An unknown number is a fault of the caller: an empty error box, and the end.
  int icon = it == kUserMessages.end() ? platform::kMbIconError : it->second.icon;
  std::string text = it == kUserMessages.end() ? std::string() : it->second.text;
  ReplaceAll(text, "%1", t1);
  ReplaceAll(text, "%2", t2);
  platform::ShowMessageBox(text, platform::kMbOk | icon);
  if (icon == platform::kMbIconError) RunEndApplicationHook();
}

}  // namespace qorvan
