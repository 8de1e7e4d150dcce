#include "items/cellref.h"

#include <stdexcept>

#include "items/inventory.h"

namespace {
[[noreturn]] void NotBuilt() { throw std::logic_error("CellRef operations are not built yet"); }
} // namespace

bool CellRef::IsEmpty() const { NotBuilt(); }
int32_t CellRef::ItemId() const { NotBuilt(); }
int32_t CellRef::Count() const { NotBuilt(); }
int32_t CellRef::Max() const { NotBuilt(); }
std::shared_ptr<ItemStack> CellRef::GetStack() const { NotBuilt(); }
bool CellRef::IsAlike(const CellRef&, const CellRef&) { NotBuilt(); }
bool CellRef::IsAlike(const ItemStack&) const { NotBuilt(); }
bool CellRef::PutStack(const std::shared_ptr<ItemStack>&) { NotBuilt(); }
std::shared_ptr<ItemStack> CellRef::TakeStack(int) { NotBuilt(); }
void CellRef::MarkChanged() { NotBuilt(); }
void CellRef::Clear(CellRef) { NotBuilt(); }
void CellRef::Create(CellRef, int, int) { NotBuilt(); }
bool CellRef::Replace(CellRef, const CellRef&) { NotBuilt(); }
bool CellRef::Swap(CellRef, CellRef) { NotBuilt(); }
void CellRef::DecrCount(CellRef, int) { NotBuilt(); }
bool CellRef::RemoveOne(CellRef) { NotBuilt(); }
int32_t CellRef::SetCount(CellRef, int) { NotBuilt(); }
int32_t CellRef::MoveTo(CellRef, CellRef) { NotBuilt(); }
int32_t CellRef::QuickMoveTo(CellRef, const std::vector<CellRef>&) { NotBuilt(); }
void CellRef::SortAndMerge(const std::vector<CellRef>&) { NotBuilt(); }
int64_t CellRef::CountItems(const std::vector<CellRef>&, int) { NotBuilt(); }
std::vector<CellRef> CellsOf(const Inventory&, int, int) { NotBuilt(); }
std::vector<CellRef> CellsOf(const Inventory&) { NotBuilt(); }
std::vector<CellRef> CellsOf(SPIE*, int) { NotBuilt(); }
