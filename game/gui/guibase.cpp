/*
 * Holds the textures and forms that the interface shares, draws those textures by index, and
 * builds the controls a form owns. Each Add method passes a new control through Adopt, which links
 * it to the form, and then places it and fills in its defaults. The default texture indexes are
 * read from the context at that moment, so a form has to be attached before its controls are
 * added. Open and Close record a request on the form and pass the UI id on to the container.
 */
#include "gui/guibase.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>

#include "graphics/graphicsdevice.h"
#include "graphics/sprite.h"
#include "graphics/texturemanager.h"
#include "gui/cell.h"
#include "gui/cellcontainer.h"
#include "gui/editbox.h"
#include "gui/scrollbar.h"
#include "render/spriterender.h"
#include "content/textureloadcontext.h"
#include "content/pathutils.h"
#include "utils/kvassetmanager.h"
#include "utils/kvlog.h"
#include "utils/kvpath.h"

// ---- GuiContext --------------------------------------------------------------------------------

int32_t GuiContext::AddTexture(const UiTexture& texture)
{
    // The index handed out is the position in the list, so entries must keep their places for as
    // long as controls hold indexes.
    textures.push_back(texture);
    return static_cast<int32_t>(textures.size()) - 1;
}

// A refused, missing or unreadable file, or a run without a graphics device, still adds an entry,
// an empty one. The caller gets a usable index in every case, and the textures added later keep
// their order.
int32_t GuiContext::AddTexture(const std::string& path)
{
    UiTexture texture;
    if (Kelvane::g_pGraphicsDevice) {
        const Kelvane::IString relative = NormalizePath(Kelvane::IString(path));
        const Kelvane::IString file = Kelvane::Path::Join("assets", relative);
        if (!Kelvane::Path::IsSafeRelativePath(relative)) {
            Kelvane::Log::Warn("The UI texture %s is refused: its path leaves the asset folder", path.c_str());
        } else if (!Kelvane::AssetManager::IsPathExist(file)) {
            // Said before the image reader would fail on the missing bytes with a message of its own.
            Kelvane::Log::Warn("The UI texture %s is missing: there is no file %s", path.c_str(), file.c_str());
        } else {
            try {
                // Loaded at once: the controls lay themselves out from the sizes.
                texture.location =
                    Kelvane::g_pGraphicsDevice->LoadTextureFromAsset(file, Kelvane::LoadingStyle::Immediately, 1);
                const Kelvane::Rect<int, unsigned int> source = GetTextureSourceRect(texture.location);
                texture.width = static_cast<int32_t>(source.width);
                texture.height = static_cast<int32_t>(source.height);
            } catch (const std::exception& e) {
                Kelvane::Log::Warn("The UI texture %s cannot be loaded from %s: %s", path.c_str(), file.c_str(), e.what());
                // The failure may come after the location or width was already filled in; starting
                // afresh keeps a half-described texture out of the list.
                texture = UiTexture();
            }
        }
    }
    return AddTexture(texture);
}

// Any index outside the list, such as the -1 of a control without a texture, gives null, which the
// draw methods below take as nothing to draw. The pointer refers into the list, so it should be
// used before another texture is added.
const UiTexture* GuiContext::GetTexture(int32_t index) const
{
    if (index < 0 || static_cast<size_t>(index) >= textures.size()) return nullptr;
    return &textures[static_cast<size_t>(index)];
}

namespace {

// A face of fewer pixels is drawn blended: closing and reopening the batch for it would cost a
// software renderer more than the blending it saves.
constexpr int64_t kUnblendedFaceArea = 4096;

// Whether the blend leaves an opaque source as it is (source x 1 + destination x 0).
bool KeepsOpaqueSource(const Kelvane::BlendState& blend)
{
    // For a source alpha of 1, SourceAlpha is the same factor as One and InverseSourceAlpha is 1 -
    // 1 = 0, the same as Zero. Ordinary alpha blending therefore passes this test too, since the
    // result is source x 1 + destination x 0.
    const auto source = [](Kelvane::BlendType b) { return b == Kelvane::Blend::One || b == Kelvane::Blend::SourceAlpha; };
    const auto destination = [](Kelvane::BlendType b) {
        return b == Kelvane::Blend::Zero || b == Kelvane::Blend::InverseSourceAlpha;
    };
    return source(blend.GetColorSourceBlend()) && source(blend.GetAlphaSourceBlend()) &&
           destination(blend.GetColorDestinationBlend()) && destination(blend.GetAlphaDestinationBlend()) &&
           blend.GetColorBlendFunction() == Kelvane::BlendFunction::Add &&
           blend.GetAlphaBlendFunction() == Kelvane::BlendFunction::Add;
}

// Whether a nine-slice of the texture under the colour, w x h pixels, is worth drawing without
// blending in the open batch, and leaves the same pixels so: its texture's texels and its colour
// are opaque, the blend in force would keep them as they are, and the batch draws in call order
// (closing it early keeps every draw's place).
bool FaceDrawnUnblended(const Kelvane::TextureLocation& location, uint32_t colour, int w, int h)
{
    Kelvane::GraphicsDevice* device = Kelvane::g_pGraphicsDevice;
    // The product is taken in 64 bits so that large sizes cannot overflow. A 64 x 64 face is 4096
    // pixels and qualifies; 64 x 63 is 4032 and stays blended. Atlas areas are left out because
    // the opacity test below asks about a whole texture.
    if (!device || location.isAtlasArea || (colour >> 24) != 0xFF || int64_t(w) * h < kUnblendedFaceArea) return false;
    const Kelvane::Sprite* sprite = device->GetSprite();
    // The batch must already be running and unsorted, because the caller closes it and opens it
    // again in that same mode.
    if (!sprite || !sprite->IsRunning() || sprite->IsRecording() || sprite->GetSortMode() != Kelvane::Sprite::Unsorted ||
        !KeepsOpaqueSource(*device->GetBlendState()))
        return false;
    const std::shared_ptr<Kelvane::Texture> texture = device->GetTextureManager()->Get(location._id);
    return texture && texture->IsOpaque();
}

} // namespace

void GuiContext::DrawNineSlice(int32_t index, int border, int frame, float x, float y, int w, int h, uint32_t colour,
                               uint32_t flags) const
{
    const UiTexture* texture = GetTexture(index);
    if (!texture || texture->location._id == 0) return;
    if (!FaceDrawnUnblended(texture->location, colour, w, h)) {
        ::DrawNineSlice(texture->location, border, frame, x, y, w, h, colour, flags);
        return;
    }
    // Blending reads every pixel it covers; an opaque face only replaces them.
    Kelvane::GraphicsDevice& device = *Kelvane::g_pGraphicsDevice;
    Kelvane::Sprite& sprite = *device.GetSprite();
    Kelvane::BlendState& blend = *device.GetBlendState();
    // A copy, not a reference: SetBlend changes the device's own state object, and this is what
    // puts it back.
    const Kelvane::BlendState blendInForce = blend;
    // The draws already in the batch must go out under the old blend, so the batch is closed
    // before the state changes.
    sprite.End();
    blend.SetBlend(Kelvane::Blend::One, Kelvane::Blend::Zero);
    sprite.Begin(Kelvane::Sprite::Unsorted);
    ::DrawNineSlice(texture->location, border, frame, x, y, w, h, colour, flags);
    sprite.End();
    // The blend is restored before the batch reopens, so what the caller draws next is blended as
    // before and the caller finds the batch open, as it left it.
    blend = blendInForce;
    sprite.Begin(Kelvane::Sprite::Unsorted);
}

void GuiContext::DrawPart(int32_t index, int sx, int sy, int sw, int sh, float x, float y, uint32_t colour,
                          float scaleX, float scaleY) const
{
    const UiTexture* texture = GetTexture(index);
    // A negative size would turn into a huge one in the unsigned conversion below: -1 becomes
    // 4294967295.
    if (!texture || texture->location._id == 0 || sw <= 0 || sh <= 0) return;
    const Kelvane::Rect<int, unsigned int> source(sx, sy, static_cast<unsigned int>(sw), static_cast<unsigned int>(sh));
    if (scaleX == 1.0f && scaleY == 1.0f) {
        SpriteRender::Draw(texture->location, source, x, y, colour);
        return;
    }
    Kelvane::SpriteExData ex;
    ex.scaleRate = Kelvane::Vector2T<float>(scaleX, scaleY);
    SpriteRender::DrawEx(texture->location, source, x, y, ex, colour);
}

void GuiContext::AttachForm(const std::shared_ptr<GuiBase>& form)
{
    // Attaching a form again changes nothing: it keeps its place in the list and is not entered
    // twice.
    if (std::find(forms.begin(), forms.end(), form) == forms.end()) forms.push_back(form);
}

// This drops the list's reference, which may be the last one and so destroy the form. A form that
// removes itself has to hold a reference of its own meanwhile, as Close does.
void GuiContext::RemoveForm(const GuiBase* form)
{
    forms.erase(std::remove_if(forms.begin(), forms.end(),
                               [form](const std::shared_ptr<GuiBase>& f) { return f.get() == form; }),
                forms.end());
}

bool GuiContext::IsAnyWindowShown() const
{
    return std::any_of(forms.begin(), forms.end(),
                       [](const std::shared_ptr<GuiBase>& f) { return f->shown && f->windowKind == 1; });
}

void GuiContext::CloseWindows()
{
    // Closing may change the list: walk a copy.
    const std::vector<std::shared_ptr<GuiBase>> list = forms;
    // The copy also keeps every form alive until the loop ends. The shown flag is read only when a
    // form's turn comes, so one that an earlier Close has hidden is passed over.
    for (const std::shared_ptr<GuiBase>& form : list)
        if (form->shown && form->windowKind == 1) form->Close();
}

// A form that someone else still holds outlives this call. The texture indexes in its controls
// then lead to no entry, so drawing with them does nothing until textures are added again.
void GuiContext::Release()
{
    textures.clear();
    forms.clear();
}

// ---- GuiBase -----------------------------------------------------------------------------------

std::shared_ptr<GuiBase> GuiBase::Create(TextRenderer* textRenderer) { return std::make_shared<GuiBase>(textRenderer); }

GuiBase::~GuiBase()
{
    // The controls are destroyed after this body, so neither pointer is left aimed at a control
    // that is going away.
    focused = nullptr;
    hovered = nullptr;
}

void GuiBase::AttachToManager(GuiContext* ctx)
{
    // Controls added earlier receive the context too, but keep the texture index they were given
    // when added, -1 if there was no context then. A null context clears the pointers without
    // taking the form off any list. The form must be owned by a shared_ptr, as Create makes it,
    // for shared_from_this to work.
    context = ctx;
    for (const std::unique_ptr<Control>& control : controls) control->context = ctx;
    if (ctx) ctx->AttachForm(shared_from_this());
}

template <class T>
T* GuiBase::Adopt(std::unique_ptr<T> control)
{
    // Taken before the control is stored, so it equals the control's position in the list.
    control->index = static_cast<int32_t>(controls.size());
    control->context = context;
    control->textRenderer = textRenderer;
    // Init runs with the index, context and text renderer set, but before the Add method has given
    // an id, place or size. If it fails, the control is destroyed here and the list is unchanged,
    // so the indexes have no gap.
    if (!control->Init()) return nullptr;
    // The form owns the control from the next line on; callers get a plain pointer that is valid
    // only while the form keeps it.
    T* raw = control.get();
    controls.push_back(std::move(control));
    return raw;
}

namespace {

void Place(Control* control, int32_t controlId, int32_t x, int32_t y, int32_t w, int32_t h)
{
    control->controlId = controlId;
    control->x = x;
    control->y = y;
    control->width = w;
    control->height = h;
}

template <class T>
bool Hand(T* control, T** out)
{
    // After a failure the caller's pointer is set to null, not left as it was, and the Add method
    // returns false.
    if (out) *out = control;
    return control != nullptr;
}

int32_t DefaultTexture(const GuiContext* context, int32_t GuiContext::*member)
{
    // Without a context the result is -1, which GetTexture answers with null.
    return context ? context->*member : -1;
}

} // namespace

bool GuiBase::AddButton(int32_t controlId, int32_t textId, const Kelvane::IString& text, int32_t x_, int32_t y_,
                        int32_t w, int32_t h, Button** out)
{
    Button* b = Adopt(std::make_unique<Button>(this));
    if (b) {
        Place(b, controlId, x_, y_, w, h);
        b->buttonKind = Button::CLICK;
        // A language key other than 0 wins, and the plain text is then ignored.
        if (textId != 0) b->textId = textId;
        else b->text = text;
        b->textScale = 0.5f;
        b->textureIndex = DefaultTexture(context, &GuiContext::buttonTexture);
    }
    return Hand(b, out);
}

bool GuiBase::AddCheckBox(int32_t controlId, int32_t textId, int32_t y_, bool checked, Button** out)
{
    Button* b = nullptr;
    // A check box is a button switched to another kind, with a fixed size of 450 x 48 at the
    // form's left edge.
    if (!AddButton(controlId, textId, Kelvane::IString(), 0, y_, 450, 48, &b)) return Hand(b, out);
    b->buttonKind = Button::TOGGLE;
    b->checked = checked;
    // Raised after the state is set, so that a handler can apply the starting value. The caller's
    // out pointer is not filled yet at this point.
    b->Raise(GuiEvent::TOGGLE);
    return Hand(b, out);
}

bool GuiBase::AddRadioButton(int32_t controlId, int32_t radioGroup, const Kelvane::IString& text, int32_t x_,
                             int32_t y_, int32_t w, int32_t h, Button** out)
{
    Button* b = nullptr;
    // The text id 0 makes AddButton take the plain text.
    if (!AddButton(controlId, 0, text, x_, y_, w, h, &b)) return Hand(b, out);
    b->buttonKind = Button::RADIO;
    b->radioGroup = radioGroup;
    b->SetRadioChecked(false, false);
    return Hand(b, out);
}

bool GuiBase::AddLabel(int32_t controlId, int32_t textId, const Kelvane::IString& text, int32_t x_, int32_t y_,
                       int32_t w, int32_t h, Label** out)
{
    Label* l = Adopt(std::make_unique<Label>(this));
    if (l) {
        Place(l, controlId, x_, y_, w, h);
        if (textId != 0) l->textId = textId;
        else l->text = text;
        l->textScale = 0.5f;
        l->styled = true;
        l->textAlignment = 33;
    }
    return Hand(l, out);
}

bool GuiBase::AddEditBox(int32_t controlId, int32_t placeholderTextId, const Kelvane::IString& placeholder,
                         int32_t x_, int32_t y_, int32_t w, int32_t h, EditBox** out)
{
    EditBox* e = Adopt(std::make_unique<EditBox>(this));
    if (e) {
        Place(e, controlId, x_, y_, w, h);
        e->placeholderTextId = placeholderTextId;
        e->placeholder = placeholder;
        // The text area is the box less 8 pixels on each side: a box of 200 x 48 leaves 184 x 32.
        e->insetX = e->insetY = 8;
        e->areaWidth = w - 16;
        e->areaHeight = h - 16;
        e->textScale = 0.5f;
        e->textureIndex = DefaultTexture(context, &GuiContext::editBoxTexture);
    }
    return Hand(e, out);
}

bool GuiBase::AddScrollBar(ScrollBar** out)
{
    ScrollBar* s = Adopt(std::make_unique<ScrollBar>(this));
    if (s) {
        Place(s, 432, 190, 16, 32, 480);
        s->minimum = 0;
        s->maximum = 100;
        s->position = 0;
        s->pageSize = 5;
        s->textureIndex = DefaultTexture(context, &GuiContext::scrollBarTexture);
        // Both updates come last, so that they work from the final size, range and page size.
        s->UpdateGeometry();
        s->UpdateThumb();
    }
    return Hand(s, out);
}

bool GuiBase::AddSlider(int32_t controlId, int32_t y_, Slider** out)
{
    Slider* s = Adopt(std::make_unique<Slider>(this));
    if (s) {
        Place(s, controlId, 0, y_, 450, 48);
        s->minimum = 0;
        s->maximum = 100;
        s->value = 50;
        s->textureIndex = DefaultTexture(context, &GuiContext::sliderTexture);
        // Called once the range and value are set; 50 of 0 to 100 starts the slider halfway.
        s->UpdateKnob();
    }
    return Hand(s, out);
}

bool GuiBase::AddPictureBox(int32_t controlId, int32_t textureIndex, int32_t x_, int32_t y_, int32_t w, int32_t h,
                            uint32_t colour, bool nineSlice, bool progress, int32_t direction, int32_t valueIndex,
                            int32_t maximum, PictureBox** out)
{
    PictureBox* p = Adopt(std::make_unique<PictureBox>(this));
    if (p) {
        Place(p, controlId, x_, y_, w, h);
        p->textureIndex = textureIndex;
        p->colour = colour;
        p->nineSlice = nineSlice;
        // Without progress the direction, value index and maximum passed in are ignored, and the
        // picture box keeps its own defaults.
        if (progress) {
            p->progress = true;
            p->direction = direction;
            p->valueIndex = valueIndex;
            p->maximum = maximum;
        }
    }
    return Hand(p, out);
}

bool GuiBase::AddCell(int32_t controlId, int32_t slotIndex, ItemSlotRenderer* renderer, int32_t x_, int32_t y_,
                      int32_t w, int32_t h, bool allowPush, bool allowPick, int32_t dragGroup, Cell** out)
{
    Cell* c = Adopt(std::make_unique<Cell>(this));
    if (c) {
        Place(c, controlId, x_, y_, w, h);
        c->slotIndex = slotIndex;
        c->slotRenderer = renderer;
        c->allowPush = allowPush;
        c->allowPick = allowPick;
        c->dragGroup = dragGroup;
        c->textureIndex = DefaultTexture(context, &GuiContext::cellTexture);
    }
    return Hand(c, out);
}

Control* GuiBase::Find(int32_t controlId) const
{
    // Ids are not checked for duplicates when controls are added; of several with the same id, the
    // one added first is found.
    for (const std::unique_ptr<Control>& control : controls)
        if (control->controlId == controlId) return control.get();
    return nullptr;
}

void GuiBase::SetFocus(Control* control)
{
    // Focusing the same control again must not send it a blur and a focus. Null is allowed and
    // just takes the focus away.
    if (focused == control) return;
    if (focused) focused->OnBlur();
    if (control) control->OnFocus();
    // Changed only after both calls, so code that reads focused during OnBlur or OnFocus still
    // sees the old control.
    focused = control;
}

void GuiBase::RaiseEvent(int32_t event, Control* control)
{
    // Without a handler or a control the event is dropped silently.
    if (onEvent && control) onEvent(event, control->controlId, control, control->userData);
}

void GuiBase::Open()
{
    // Only a request is recorded on the form here, and a pending close is withdrawn, so opening
    // after closing wins.
    openRequested = true;
    closeRequested = false;
    // Forms with an id below 1 have no container UI behind them and stop at the request.
    if (guiId >= 1 && context && context->container) context->container->OpenUI(guiId);
}

void GuiBase::Close()
{
    closeRequested = true;
    // The container releases the cursor stack when it may, tells the server and closes the UI;
    // mod windows leave the list as soon as they close.
    if (guiId > 0 && context && context->container) context->container->CloseUI(guiId);
    // Ids from 15 up leave the list at once, while a form with id 14 stays in it and can be opened
    // again.
    if (guiId >= 15 && context) {
        // Without this reference, RemoveForm could destroy the form while its own method is still
        // running. Now that happens at the end of this block at the earliest, after the last use
        // of a member.
        const std::shared_ptr<GuiBase> self = shared_from_this(); // the list may hold the last reference
        context->RemoveForm(this);
    }
}
