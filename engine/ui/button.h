#pragma once
// Button: shows one of five state sprites (target, highlighted while the mouse is over it, pressed
// while a touch holds it, selected, and disabled while it is not touchable), chosen at every
// update, and cross-fades from the old state's sprite to the new one over totalFadeTime updates;
// the pressed look shows at once. Scripts hang their click handlers on the node's touch listeners.
#include <memory>

#include "ui/node.h"
#include "ui/nodewrapper.h"
#include "ui/uisprite.h"

namespace Kelvane {
namespace UI {

class Button : public Node {
public:
    static constexpr const char* kLuaClassName = "UIButton";
    enum SpriteState : int32_t { Target = 0, Highlighted = 1, Pressed = 2, Selected = 3, Disabled = 4 };

    Button();
    // The node's settings and what the JSON keeps (sprites, fade time, selected); no fade under way.
    Button(const Button& other);

    std::shared_ptr<Node> Clone() const override;
    Json ToJson() const override;
    void FromJson(const Json& json) override;
    bool OnRender(const Vector2T<float>& drawPosition) override;
    void OnUpdate(const Vector2T<float>& offset) override;
    // Called by SetSelected when the flag changes.
    virtual void OnSelectChange() {}

    UISpriteInfo& GetTargetSprite() { return m_targetSprite; }
    UISpriteInfo& GetHighlightedSprite() { return m_highlightedSprite; }
    UISpriteInfo& GetPressedSprite() { return m_pressedSprite; }
    UISpriteInfo& GetSelectedSprite() { return m_selectedSprite; }
    UISpriteInfo& GetDisabledSprite() { return m_disabledSprite; }
    bool GetSelected() const { return m_selected; }
    void SetSelected(bool selected);
    uint32_t GetTotalFadeTime() const { return m_totalFadeTime; }
    void SetTotalFadeTime(uint32_t updates) { m_totalFadeTime = updates; }
    uint32_t GetFadeProgress() const { return m_fadeProgress; }
    SpriteState GetCurrentState() const { return m_currentState; }
    SpriteState GetStateFadedFrom() const { return m_stateFadedFrom; }
    SpriteState GetStateFadedTo() const { return m_stateFadedTo; }
    // The sprite a state draws, with the fall-backs of unset sprites (a disabled button without a
    // disabled sprite shows its target sprite).
    const UISpriteInfo& GetSprite(SpriteState state) const;

private:
    UISpriteInfo m_targetSprite;
    UISpriteInfo m_highlightedSprite;
    UISpriteInfo m_pressedSprite;
    UISpriteInfo m_selectedSprite;
    UISpriteInfo m_disabledSprite;
    uint32_t m_totalFadeTime = 16;
    uint32_t m_fadeProgress = 0;
    bool m_selected = false;
    SpriteState m_currentState = Target;
    SpriteState m_stateFadedTo = Target;
    SpriteState m_stateFadedFrom = Target;
};

class ButtonWrapper : public TypedWrapper<Button> {
public:
    using TypedWrapper<Button>::TypedWrapper;
    ButtonWrapper Clone() const { return ButtonWrapper(NodeWrapper(Control()->Clone())); }
    UISpriteInfo& GetTargetSprite() const { return Control()->GetTargetSprite(); }
    UISpriteInfo& GetHighlightedSprite() const { return Control()->GetHighlightedSprite(); }
    UISpriteInfo& GetPressedSprite() const { return Control()->GetPressedSprite(); }
    UISpriteInfo& GetSelectedSprite() const { return Control()->GetSelectedSprite(); }
    UISpriteInfo& GetDisabledSprite() const { return Control()->GetDisabledSprite(); }
    bool GetSelected() const { return Control()->GetSelected(); }
    void SetSelected(bool v) const { Control()->SetSelected(v); }
};

} // namespace UI
} // namespace Kelvane
