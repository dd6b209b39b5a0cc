#include "framework/archive/lib_newind.h"

namespace qorvan {
namespace {
int16_t g_current_table = 0;
bool g_quiet = false;
}  // namespace

int16_t GetCurrentTable() { return g_current_table; }
void SetCurrentTable(int16_t table) { g_current_table = table; }
bool GetQuietFlag() { return g_quiet; }
void SetQuietFlag(bool quiet) { g_quiet = quiet; }

}  // namespace qorvan
