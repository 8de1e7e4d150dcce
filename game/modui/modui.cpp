/*
 * Runs a mod's window from opening to closing: scripts add cells, each cell resolves to an item
 * slot, and property writes are stored and passed on to the live form. A cell's position in
 * m_cells is also the index of its own slot, so the two grow together. AttachForm has to come
 * before the cells are added, since only AddCell asks the factory for live cells. A hook that
 * throws in RunUpdate or RunResize sets failed, which stops further runs and makes IsStillValid
 * return false. Script references are emptied before the memory they point at moves or goes.
 */
#include "modui/modui.h"

#include <lua.hpp>

#include <exception>
#include <stdexcept>

#include "blockentities/entity.h"
#include "gui/cell.h"
#include "gui/guibase.h"
#include "itemui/buicontainer.h"
#include "itemui/cellforms.h"
#include "modui/moduiregistry.h"
#include "modui/moduivm.h"
#include "script/bindings/luabind.h"
#include "type/kvstring.h"
#include "utils/kvlog.h"

namespace {

// The reference types are listed with the window because hookData lies inside the ModUI object, so
// one sweep over its bytes covers them too.
const char* const kWindowTypes[] = {"ModUI", "GuiHookData", "ModBlockEntityRef", "ModNpcEntityRef", "ModProjectileEntityRef",
                                    "ModPlayerEntityRef"};
const char* const kCellTypes[] = {"ModControl", "ModCell"};
const char* const kSlotTypes[] = {"SPIE", "const SPIE"};

template <size_t N>
void ForgetInto(lua_State* L, const void* object, size_t size, const char* const (&types)[N])
{
    if (L && object && size) Kelvane::LuaBind::ForgetReferencesInto(L, object, size, types, N);
}

} // namespace

// ---- ModControl and ModCell ----------------------------------------------------------------------------

void ModControl::SetX(int32_t v)
{
    // The stored value is what the getters return, so a write holds even while there is no live
    // cell.
    x = v;
    if (live) live->x = v;
}
void ModControl::SetY(int32_t v)
{
    y = v;
    if (live) live->y = v;
}
void ModControl::SetWidth(int32_t v)
{
    width = v;
    if (live) live->width = v;
}
void ModControl::SetHeight(int32_t v)
{
    height = v;
    if (live) live->height = v;
}
void ModControl::SetEnabled(bool v)
{
    enabled = v;
    if (live) live->SetEnabled(v);
}
void ModControl::SetVisible(bool v)
{
    visible = v;
    if (live) live->SetVisible(v);
}

void ModCell::SetAllowPick(bool v)
{
    allowPick = v;
    if (live) live->allowPick = v;
}
void ModCell::SetAllowPush(bool v)
{
    allowPush = v;
    if (live) live->allowPush = v;
}

void ModCell::HookBlockEntitySlot(const SPIE& slot)
{
    if (!ui || !ui->IsServerSide()) return;
    BlockNS::Entity* e = ResolveHookBlockEntity(ui->hookData);
    SPIE* slots = e ? e->Slots() : nullptr;
    if (!slots) return;
    // The slot is matched by address, not by content, so an equal stack in another slot or another
    // entity is not taken for it.
    for (int32_t i = 0; i < e->SlotCount(); ++i)
        if (&slots[i] == &slot) {
            hookKind = BLOCK_ENTITY_SLOT;
            // Keeping the index instead of the pointer lets HookedSlot look the entity up again on
            // each call.
            hookSlot = i;
            return;
        }
}

SPIE* ModCell::HookedSlot()
{
    if (!ui) return nullptr;
    if (hookKind == BLOCK_ENTITY_SLOT) {
        BlockNS::Entity* e = ResolveHookBlockEntity(ui->hookData);
        SPIE* slots = e ? e->Slots() : nullptr;
        // The entity was resolved anew, so the index is checked against its present slot count.
        if (slots && hookSlot >= 0 && hookSlot < e->SlotCount()) return &slots[hookSlot];
    }
    // Reached by cells without a hook and by hooked ones whose entity or slot is not found: cell 3
    // then shows the window's own slot 3.
    return ui->GetTempSlot(index);
}

// ---- ModUI ---------------------------------------------------------------------------------------------

ModUI::ModUI(BuiContainer* owner, int32_t typeId, const GuiHookData& hook, bool isServer)
    : BaseUI(owner, 0, 0), hookData(hook), m_typeId(typeId), m_isServer(isServer)
{
    // An unknown type leaves the machine null here; OnOpen is what refuses such a window.
    if (const ModUIType* type = Type()) m_vm = isServer ? type->serverVM : type->clientVM;
}

ModUI::~ModUI()
{
    // Runs while the cells and slots still exist, as their addresses are needed to find the
    // references.
    ForgetScriptReferences(true);
    if (m_form) m_form->modUI.reset();
}

const ModUIType* ModUI::Type() const { return g_modUIRegistry ? g_modUIRegistry->Find(m_typeId) : nullptr; }

void ModUI::ForgetScriptReferences(bool cellsToo)
{
    // Walks from the type's own machine through each default machine, since a script in any of
    // them may hold a reference.
    for (ModUIVM* vm = m_vm.get(); vm; vm = vm->defaultVM.get()) {
        lua_State* L = vm->GetState();
        // The own slots are swept as one block starting at slot 0.
        if (SlotCount() > 0) ForgetInto(L, &OwnSlot(0), sizeof(SPIE) * static_cast<size_t>(SlotCount()), kSlotTypes);
        // Growing the slots moves neither the window nor its cells, which are separate
        // allocations, so references to those may stay.
        if (!cellsToo) continue;
        ForgetInto(L, this, sizeof(ModUI), kWindowTypes);
        for (const std::shared_ptr<ModCell>& cell : m_cells) ForgetInto(L, cell.get(), sizeof(ModCell), kCellTypes);
    }
}

void ModUI::Report(const std::exception& e, const char* hook)
{
    Kelvane::Log::Error("Mod UI %d: its %s hook failed, the window is refused or closed:\n%s", m_typeId, hook, e.what());
}

void ModUI::AddCell(int32_t id, int32_t x, int32_t y, int32_t w, int32_t h)
{
    // Both checks come before any change, so a refused cell leaves the window as it was.
    if (m_cellIds.count(id))
        throw std::runtime_error(Kelvane::IString("Control cannot be added. duplicated ID: %d\n", id).Str());
    if (static_cast<int32_t>(m_cells.size()) >= MAX_CELLS)
        throw std::runtime_error(Kelvane::IString("Control cannot be added: a window holds at most %d cells.\n", MAX_CELLS).Str());
    // The temporary slots may move: the scripts' references to them go first.
    ForgetScriptReferences(false);
    // The count before the insertion is the new index: the third cell gets index 2 and the own
    // slots grow to 3.
    const int32_t index = static_cast<int32_t>(m_cells.size());
    auto cell = std::make_shared<ModCell>(this, id, index);
    m_cells.push_back(cell);
    m_cellIds[id] = static_cast<size_t>(index);
    GrowOwnSlots(index + 1);
    cell->x = x;
    cell->y = y;
    cell->width = w;
    cell->height = h;
    if (m_form && m_factory) {
        // The live cell has the last word: its place, size and flags replace the values the script
        // asked for. Without a form, or when the factory gives null, the requested ones stay.
        if (::Cell* live = m_factory(*m_form, *cell)) {
            cell->live = live;
            cell->x = live->x;
            cell->y = live->y;
            cell->width = live->width;
            cell->height = live->height;
            cell->enabled = live->enabled;
            cell->visible = live->visible;
            cell->allowPick = live->allowPick;
            cell->allowPush = live->allowPush;
        }
    }
}

ModCell* ModUI::GetCell(int32_t id) const
{
    auto it = m_cellIds.find(id);
    // The pointer is borrowed; the window keeps ownership of the cell.
    return it == m_cellIds.end() ? nullptr : m_cells[it->second].get();
}

SPIE* ModUI::GetTempSlot(int32_t index)
{
    return index >= 0 && index < SlotCount() ? &OwnSlot(index) : nullptr;
}

void ModUI::SetX(int32_t v)
{
    posX = v;
    if (m_form) m_form->x = v;
}
void ModUI::SetY(int32_t v)
{
    posY = v;
    if (m_form) m_form->y = v;
}
void ModUI::SetWidth(int32_t v)
{
    width = v;
    if (m_form) m_form->width = v;
}
void ModUI::SetHeight(int32_t v)
{
    height = v;
    if (m_form) m_form->height = v;
}
void ModUI::SetVisible(bool v)
{
    visible = v;
    if (m_form) m_form->shown = v;
}

// The form's place, size and shown flag overwrite what the window had stored. Passing null only
// drops the link and keeps the stored values.
void ModUI::AttachForm(const std::shared_ptr<GuiBase>& form, CellFactory factory)
{
    m_form = form;
    m_factory = std::move(factory);
    if (!m_form) return;
    posX = m_form->x;
    posY = m_form->y;
    width = m_form->width;
    height = m_form->height;
    visible = m_form->shown;
}

void ModUI::RunUpdate()
{
    if (!open || failed || !m_vm) return;
    try {
        m_vm->Update(*this);
    } catch (const std::exception& e) {
        Report(e, "Update");
        // The exception stops here, and the flag keeps the failing hook from running again on the
        // next tick.
        failed = true;
    }
}

void ModUI::RunResize()
{
    if (!open || failed || !m_vm) return;
    try {
        m_vm->Resize(*this);
    } catch (const std::exception& e) {
        Report(e, "Resize");
        failed = true;
    }
}

CellRef ModUI::GetSlot(int32_t index)
{
    // Indexes outside the cells are left to the base class.
    if (index < 0 || index >= static_cast<int32_t>(m_cells.size())) return BaseUI::GetSlot(index);
    return CellRef(m_cells[static_cast<size_t>(index)]->HookedSlot());
}

bool ModUI::QuickInsert(CellRef stack)
{
    if (stack.IsEmpty() || m_cells.empty()) return false;
    // Marks the block entity before the move, even if nothing turns out to fit; OnSlotPut marks it
    // again after a successful one.
    MarkHookedChanged();
    // Into the slots the cells show: a cell hooked to the block entity shows its slot, and an own
    // slot no cell shows would hide what it took.
    std::vector<CellRef> cells;
    for (int32_t i = 0; i < static_cast<int32_t>(m_cells.size()); ++i) cells.push_back(GetSlot(i));
    if (CellRef::QuickMoveTo(stack, cells) == 0) return false;
    OnSlotPut(0, 0);
    return true;
}

void ModUI::MarkHookedChanged()
{
    // Marks the entity whichever cell was touched, hooked or not; when it does not resolve,
    // nothing happens.
    if (BlockNS::Entity* e = ResolveHookBlockEntity(hookData)) e->MarkChanged();
}

void ModUI::OnSlotPut(int32_t, int32_t) { MarkHookedChanged(); }
void ModUI::OnSlotPick(int32_t, int32_t) { MarkHookedChanged(); }

bool ModUI::IsStillValid()
{
    if (failed) return false;
    // Only the server compares the hook with the registry; on the client a window stays valid
    // until one of its hooks fails.
    if (!m_isServer) return true;
    return g_modUIRegistry && g_modUIRegistry->MatchesHook(hookData, m_typeId);
}

void ModUI::UpdateValues() { RunUpdate(); }

bool ModUI::OnOpen()
{
    if (!Type()) return false;
    if (m_isServer && !IsStillValid()) return false;
    // A type without a machine for this side still opens, just without scripts.
    if (!m_vm) return true;
    try {
        // CheckOnLoad can refuse the window before OnLoad runs; an error in either one refuses it
        // as well.
        if (!m_vm->CheckOnLoad(*this)) return false;
        m_vm->OnLoad(*this);
    } catch (const std::exception& e) {
        Report(e, "CheckOnLoad or OnLoad");
        return false;
    }
    return !failed;
}

void ModUI::OnClose()
{
    // What the window's own slots hold goes back to the player, as a crafting grid's does.
    if (m_isServer)
        if (PlayerNS::Entity* player = Player())
            for (int32_t i = 0; i < SlotCount(); ++i) {
                // Only the window's own slots are emptied; items in hooked slots belong to the
                // block entity and stay there.
                CellRef cell(&OwnSlot(i));
                if (!cell.IsEmpty()) ItemUICells::MoveIntoPlayerCells(*player, cell);
            }
    ForgetScriptReferences(true);
    // The live cells are the form's, so the pointers are cleared and a later property write only
    // stores its value.
    for (const std::shared_ptr<ModCell>& cell : m_cells) cell->live = nullptr;
    // The link both ways goes; the form itself leaves the screen through its own Close, which may
    // be what runs this (it still holds itself then).
    if (m_form) {
        // The local pointer keeps the form alive until its link is cleared, and m_form is already
        // empty by then.
        std::shared_ptr<GuiBase> form = std::move(m_form);
        form->modUI.reset();
    }
    m_factory = nullptr;
}
