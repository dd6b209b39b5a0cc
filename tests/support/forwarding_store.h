// Test wrappers of the record store.  ForwardingStore hands every call to the
// real store it wraps and keeps that store's error text, so a test wrapper
// overrides the one call it changes (as LevelDB's EnvWrapper does).
// FaultInjectionStore answers chosen operation codes with a chosen status from
// their Nth call on, without calling the store (as RocksDB's fault-injection
// file system fails the Nth write), and counts the calls by operation code: a
// fault injected into the real service, not a stand-in for it.
#pragma once
#include <map>
#include <memory>
#include <string>

#include "platform/recordstore/record_store.h"

namespace qorvan::testing {

class ForwardingStore : public platform::RecordStore {
 public:
  explicit ForwardingStore(std::unique_ptr<platform::RecordStore> inner) : inner_(std::move(inner)) {}

  int16_t Initialize(const std::string& root, const std::string& cer, const std::string& code) override {
    return Keep(inner_->Initialize(root, cer, code));
  }
  int16_t MyBtrCall_OpenExt(int16_t file, int16_t mode, std::string& blk) override {
    return Keep(inner_->MyBtrCall_OpenExt(file, mode, blk));
  }
  int16_t MyBtrCall_CreateExt(int16_t file, bool replace, std::string& blk) override {
    return Keep(inner_->MyBtrCall_CreateExt(file, replace, blk));
  }
  platform::ImportJournal* Journal() override { return inner_->Journal(); }
  void SetJournaledRun(int64_t run, const std::string& unit) override { inner_->SetJournaledRun(run, unit); }
  int16_t RestoreDeleted(std::string& blk, const std::string& image, int64_t pos) override {
    return Keep(inner_->RestoreDeleted(blk, image, pos));
  }
#define QV_FORWARD(name)                                                                                   \
  int16_t MyBtrCall_##name(int16_t op, std::string& blk, std::string& data, int32_t& len, std::string& key, \
                           int16_t key_len, int16_t key_number) override {                                \
    return Keep(inner_->MyBtrCall_##name(op, blk, data, len, key, key_len, key_number));                   \
  }
  QV_FORWARD(Close)
  QV_FORWARD(Insert)
  QV_FORWARD(Update)
  QV_FORWARD(Delete)
  QV_FORWARD(GetEqual)
  QV_FORWARD(GetNext)
  QV_FORWARD(GetPrevious)
  QV_FORWARD(GetGreater)
  QV_FORWARD(GetGreaterOrEqual)
  QV_FORWARD(GetLessThan)
  QV_FORWARD(GetLessOrEqual)
  QV_FORWARD(GetFirst)
  QV_FORWARD(GetLast)
  QV_FORWARD(BeginTransaction)
  QV_FORWARD(EndTransaction)
  QV_FORWARD(AbortTransaction)
  QV_FORWARD(GetPosition)
  QV_FORWARD(GetDirect)
  QV_FORWARD(Unlock)
  QV_FORWARD(GetNextExt)
  QV_FORWARD(InsertExt)
#undef QV_FORWARD

  int16_t Dispatch(int16_t op, std::string& blk, std::string& data, int32_t& len, std::string& key,
                   int16_t key_len, int16_t key_number) override {
    return Keep(inner_->Dispatch(op, blk, data, len, key, key_len, key_number));
  }
  int16_t HoldNumbering(const std::string& blk) override { return Keep(inner_->HoldNumbering(blk)); }
  void DeleteFromTabTmp(bool all) override { inner_->DeleteFromTabTmp(all); }
  void Dispose() override { inner_->Dispose(); }
  bool LoadCodCampiAlternativo(const std::string& path, const std::string& name) override {
    return inner_->LoadCodCampiAlternativo(path, name);
  }
  bool ReadInfoCampoByProgrApplicativo(platform::FieldInfo& info, const std::string& table,
                                       const std::string& start) override {
    return inner_->ReadInfoCampoByProgrApplicativo(info, table, start);
  }
  bool ReadInfoCampoApplicativo(platform::FieldInfo& info, const std::string& code) override {
    return inner_->ReadInfoCampoApplicativo(info, code);
  }
  std::unique_ptr<platform::SqlBuilder> SQLHelper_GetObject(int16_t table, bool distinct, int32_t top,
                                                            const platform::SelectColumns* columns) override {
    return KeepSql(inner_->SQLHelper_GetObject(table, distinct, top, columns));
  }
  std::unique_ptr<platform::SelectColumns> SQLHelperSelectColumns_GetObject() override {
    return inner_->SQLHelperSelectColumns_GetObject();
  }
  std::string GetTabCompleteName(int16_t table) override { return inner_->GetTabCompleteName(table); }
  bool SQLHelper_GetPosBlk(const std::string& blk, int16_t table, std::string& archive,
                           std::string& history) override {
    return KeepSql(inner_->SQLHelper_GetPosBlk(blk, table, archive, history));
  }
  bool SQLHelper_Delete(int16_t table, const std::string& statement, platform::SqlBuilder& builder) override {
    return KeepSql(inner_->SQLHelper_Delete(table, statement, builder));
  }
  int64_t SQLHelper_GetCountResult(int16_t table, const std::string& statement,
                                   platform::SqlBuilder& builder) override {
    return KeepSql(inner_->SQLHelper_GetCountResult(table, statement, builder));
  }
  bool SQLHelper_GetQueryResult(int16_t table, const std::string& statement, platform::SqlBuilder& builder,
                                platform::QueryResult& out) override {
    return KeepSql(inner_->SQLHelper_GetQueryResult(table, statement, builder, out));
  }
  bool SQLHelper_GetQueryRecorset(int16_t table, const std::string& statement, platform::SqlBuilder& builder,
                                  platform::db::Recordset& out) override {
    return KeepSql(inner_->SQLHelper_GetQueryRecorset(table, statement, builder, out));
  }
  bool SQLHelper_Update(int16_t table, const std::string& statement, platform::SqlBuilder& builder) override {
    return KeepSql(inner_->SQLHelper_Update(table, statement, builder));
  }

 protected:
  // The result of a forwarded statement call, the wrapped store's error text
  // and status kept.
  template <typename T>
  T KeepSql(T result) {
    sql_helper_last_error_ = inner_->SQLHelper_LastError();
    sql_helper_last_status_ = inner_->SQLHelper_LastStatus();
    return result;
  }
  // The status of a forwarded call, the wrapped store's error text kept.
  int16_t Keep(int16_t status) {
    text_error_sql_ = inner_->TextERRORSQL();
    return status;
  }

 private:
  std::unique_ptr<platform::RecordStore> inner_;
};

class FaultInjectionStore : public ForwardingStore {
 public:
  using ForwardingStore::ForwardingStore;

  // From the `nth` call of operation code `op` on (1: every call), answers
  // `status` with the error text "fault injected".
  void Fail(int16_t op, int16_t status, int nth = 1) { failures_[op] = {status, nth}; }
  // No fault, no call counted.
  void Reset() {
    failures_.clear();
    calls_.clear();
  }
  int Calls(int16_t op) const {
    auto it = calls_.find(op);
    return it == calls_.end() ? 0 : it->second;
  }

  int16_t Dispatch(int16_t op, std::string& blk, std::string& data, int32_t& len, std::string& key,
                   int16_t key_len, int16_t key_number) override {
    const int call = ++calls_[op];
    auto it = failures_.find(op);
    if (it != failures_.end() && call >= it->second.nth) {
      text_error_sql_ = "fault injected";
      return it->second.status;
    }
    return ForwardingStore::Dispatch(op, blk, data, len, key, key_len, key_number);
  }

 private:
  struct Fault {
    int16_t status;
    int nth;
  };
  std::map<int16_t, Fault> failures_;
  std::map<int16_t, int> calls_;
};

}  // namespace qorvan::testing
