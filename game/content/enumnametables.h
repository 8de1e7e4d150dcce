#pragma once
// The game's enum-name tables: the maps from the names that data files use for enumerated values
// ("SOLID", "FURNITURE", "CLIENT_ONLY" ...) to their values. Filled once by the loading thread
// before any data file is read; read-only afterwards, from any thread.
#include <cstdint>
#include <string>

#include "content/nameidmapper.h"
#include "content/nametable.h"

class EnumNameTable {
public:
    struct Row {
        const char* name;
        int32_t value;
    };

    // A name already present keeps its value.
    void Insert(const std::string& name, int32_t value) { m_map.TryAdd(std::string(name), NameTable::Hash(name), value); }
    template <size_t N>
    void Fill(const Row (&rows)[N])
    {
        for (const Row& row : rows) Insert(row.name, row.value);
    }
    // The value of the name, or null.
    const int32_t* Find(const std::string& name) const;
    // The value of the name; a name the table does not hold throws
    // "Cannot get string key from mapper:\n%s\n".
    int32_t Get(const std::string& name) const;
    size_t Size() const { return m_map.Size(); }
    void Clear() { m_map.Clear(); }

private:
    // Every enumerated field of every data entry is looked up here.
    NameTable m_map;
};

namespace EnumNames {
extern EnumNameTable ToolType;
extern EnumNameTable BlockPlacementType;
extern EnumNameTable BlockEntityType;
extern EnumNameTable ElectricType;
extern EnumNameTable RenderMode;
extern EnumNameTable TagUsage;
extern EnumNameTable NpcType;
extern EnumNameTable BoneStyle;
extern EnumNameTable ItemType;
extern EnumNameTable HoldType;
extern EnumNameTable TerrainType;
extern EnumNameTable SpecialTerrainType;
extern EnumNameTable MusicId;
extern EnumNameTable WeatherType;
extern EnumNameTable WeatherElementKind;
extern EnumNameTable BlockCollision;
extern EnumNameTable CollisionShape;
extern EnumNameTable AttachSide;
extern EnumNameTable ParentSide;
extern EnumNameTable SpawnPlace;
extern EnumNameTable ModSide;
extern EnumNameTable WallCheck;
// "searchAction" of recipe configurations; filled when the content stores are created.
extern EnumNameTable SearchAction;
} // namespace EnumNames

// Fills every enum-name table and registers the 16 advancement trigger names (ids 1 to 16).
void FillEnumNameTables();
void FillSearchActionTable();
// Empties the tables (the game data's release).
void ClearEnumNameTables();
