// The client's rows of the item windows' packets (client-bound 53-57, 85): each body is read whole
// and checked before the local player's container hears of it. They live apart from the writers
// and senders of itemuipackets.cpp, which the container calls: the container never calls back into
// the file that calls it.
#include "itemui/buicontainerclient.h"
#include "net/clientboundreader.h"
#include "net/clientboundshapes.h"
#include "net/packetids.h"

using Kelvane::ByteStream;

void ClientBoundPacketReader::ReadCloseBlockUiPacket()
{
    ByteStream& in = Stream();
    const int32_t gui = in.ReadIntVarLen();
    ClientBoundShapes::ExpectEnd(in, m_currentId);
    m_context.itemUIs->OnServerClosed(gui);
}

void ClientBoundPacketReader::ReadBlockUiCloseRequestPacket()
{
    ByteStream& in = Stream();
    const int32_t gui = in.ReadIntVarLen();
    ClientBoundShapes::ExpectEnd(in, m_currentId);
    m_context.itemUIs->OnRefused(gui);
}

void ClientBoundPacketReader::ReadBlockUiSlotsPacket()
{
    ByteStream& in = Stream();
    const int32_t gui = in.ReadIntVarLen();
    ByteStream entries;
    BuiWire::ReadBlock(in, entries);
    ClientBoundShapes::ExpectEnd(in, m_currentId);
    m_context.itemUIs->ReadSlots(gui, entries);
}

void ClientBoundPacketReader::ReadBlockUiOpenPacket()
{
    ByteStream& in = Stream();
    const int32_t gui = in.ReadIntVarLen();
    ClientBoundShapes::ExpectEnd(in, m_currentId);
    m_context.itemUIs->OnServerOpened(gui);
}

void ClientBoundPacketReader::ReadBlockUiValuesPacket()
{
    ByteStream& in = Stream();
    const int32_t gui = in.ReadIntVarLen();
    ByteStream entries;
    BuiWire::ReadBlock(in, entries);
    ClientBoundShapes::ExpectEnd(in, m_currentId);
    m_context.itemUIs->ReadValues(gui, entries);
}

void ClientBoundPacketReader::ReadGuiHookDataPacket()
{
    ByteStream& in = Stream();
    const int32_t gui = in.ReadIntVarLen();
    ModUIRecord record;
    record.Read(in);
    ClientBoundShapes::ExpectEnd(in, m_currentId);
    m_context.itemUIs->OnModUIOpened(gui, record);
}
