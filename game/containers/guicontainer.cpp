/*
 * Ties a client window to its script object: construction binds the script reference and runs the
 * ensure step, and later calls forward to the scripts or the container, or queue an event for the
 * server.
 */
#include "containers/guicontainer.h"

GuiContainer::GuiContainer(Mod* mod, int32_t ref, int32_t id, std::shared_ptr<BaseContainer> container)
    : id(id), m_mod(mod), m_container(std::move(container))
{
    const std::shared_ptr<ContainerScripts>& scripts = GetContainerScripts(false);
    // On this return m_vmRef stays null; the close, update and destructor paths test it and then
    // skip the scripts.
    if (ref == ContainerScripts::NO_REF || !scripts) return;
    m_vmRef = std::make_shared<GUIVMRef>(false, ref, scripts);
    scripts->UIEnsure(*this);
}

GuiContainer::~GuiContainer()
{
    if (m_vmRef && m_vmRef->scripts) m_vmRef->scripts->Forget(this, sizeof(*this));
}

bool GuiContainer::TriggerServerEvent(int32_t eventId, const std::string& text)
{
    if (events.size() >= MAX_PENDING_EVENTS) return false;
    events.push_back({eventId, text});
    return true;
}

void GuiContainer::TriggerClientEvent(int32_t eventId, const std::string& text)
{
    if (m_container) m_container->TriggerEvent(eventId, text);
}

void GuiContainer::RunUIOnClose()
{
    if (m_vmRef && m_vmRef->scripts) m_vmRef->scripts->UIOnClose(*this);
}

void GuiContainer::RunUIOnUpdate()
{
    if (m_vmRef && m_vmRef->scripts) m_vmRef->scripts->UIOnUpdate(*this);
}
