// User and program objects of user management (see um_objects.h).
#include "platform/usermgmt/um_objects.h"

#include "platform/usermgmt/um_store.h"

namespace qorvan::platform {

// Provides the key comparison for program collections and builds the user and program objects over
// a shared UmStore. A UmUser lists its program rows through UmListPrograms. Each row is wrapped in
// a UmProgram bound to the user's number and collected in a map ordered by the UmKey forms of the
// keys. Each program object then reads and writes its attributes through the same store.
bool UmKeyLess::operator()(const std::string& a, const std::string& b) const {
  return UmKey(a) < UmKey(b);
}

UmProgram::UmProgram(std::shared_ptr<UmStore> store, UmProgramRow row, int16_t user_number)
    : store_(std::move(store)), row_(std::move(row)), user_number_(user_number) {}

std::optional<std::string> UmProgram::getAttribute(const std::string& name) const {
  // Number 0 means no user: nullopt comes back without a query, the same as for a closed store.
  if (!store_ || !store_->IsOpen() || user_number_ <= 0) return std::nullopt;
  return UmGetAttribute(*store_, user_number_, ProgramKey(), name);
}

bool UmProgram::SetAttribute(const std::string& name, const std::string& value) {
  if (!store_ || !store_->IsOpen()) return false;
  if (user_number_ <= 0) {
    store_->SetError("Attributo " + name + " senza utente: programma " + ProgramKey());
    return false;
  }
  return UmSetAttribute(*store_, user_number_, ProgramKey(), name, value);
}

UmProgramCollection UmMakeCollection(const std::shared_ptr<UmStore>& store,
                                     const std::vector<UmProgramRow>& rows, int16_t user_number) {
  UmProgramCollection c;
  // emplace keeps the first of two rows whose program keys differ only in case, since the map
  // treats them as one key.
  for (const UmProgramRow& r : rows) c.emplace(r.ProgramKey(), UmProgram(store, r, user_number));
  return c;
}

UmUser::UmUser(std::shared_ptr<UmStore> store, UmUserRow row)
    : store_(std::move(store)), row_(std::move(row)) {}

std::optional<UmProgramCollection> UmUser::Programs() const {
  if (!store_ || !store_->IsOpen()) return std::nullopt;
  auto rows = UmListPrograms(*store_, row_.number);
  if (!rows) return std::nullopt;
  return UmMakeCollection(store_, *rows, row_.number);
}

}  // namespace qorvan::platform
