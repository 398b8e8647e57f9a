#pragma once

#include "ScriptFixture.h"

#include "Entities/Entity.h"
#include "Physics/PhysicsEngine.h"
#include "System/VyxSystem.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"
#include "World/WorldTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// A loaded level with physics for the script libraries' physics tests: the
// meshes the test names (a floor, the top of a box at y = 0, unless it
// names others) in a package under a temporary folder, which is also the
// working folder (the level's collision caches go there), and a plain
// entity "crate" at (0, 5, 0), the global Crate.
class PhysicsLevel : public ScriptTest
{
protected:
    void SetUp() override { SetUpLevel({worldtest::MakeBox("floor", Vector(-20, -1, -20), Vector(20, 0, 20))}); }

    void SetUpLevel(std::vector<WorldMesh*> meshes)
    {
        ScriptTest::SetUp();
        char pattern[] = "/tmp/ghphysXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_temp = std::string(pattern) + "/";
        GScript.SetGlobalString("Dir", m_temp.c_str());
        std::filesystem::create_directories(m_temp + "Tests");
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(m_temp + "Tests");
        GEngine = new VyxSystem;
        GEngine->world = new World;
        GEngine->physics = new PhysicsEngine;
        Run("MenuLocalLoadingScreenObjectsOverall = 0; MenuLocalLoadingScreenObjectsCounter = 0; "
            "function Menu_RenderLoadingScreen(n) end");
        ASSERT_TRUE(worldtest::WritePackage((m_temp + "level.miw").c_str(), std::move(meshes)));
        Run("WORLD.LoadMap(Dir .. 'level.miw', 'Level'); WORLD.Init(1, 0.5, 0.5, 5, 0.3, true)");
        crate = AddEntity("crate", Vector(0, 5, 0));
        GScript.DoString("Crate = %d", crate->Id);
    }

    // A plain entity of that name at the place, in the world.
    Entity* AddEntity(char const* name, const Vector& at)
    {
        Entity* e = GEngine->world->CreateEntity(EntityKindPlain, name, name, 1.0f, false, -1);
        EXPECT_NE(nullptr, e);
        if (!e)
            return nullptr;
        GEngine->world->AddEntity(e);
        e->SetPosition(at);
        return e;
    }

    void TearDown() override
    {
        delete GEngine->world;
        GEngine->world = nullptr;
        delete GEngine->physics;
        GEngine->physics = nullptr;
        delete GEngine;
        GEngine = nullptr;
        std::error_code ec;
        std::filesystem::current_path(m_previous, ec);
        std::filesystem::remove_all(m_temp, ec);
        ScriptTest::TearDown();
    }

    // Steps the level's physics at 45 steps a second.
    void Seconds(float t)
    {
        for (int i = 0; i < int(t * 45.0f + 0.5f); ++i)
            GEngine->physics->Tick(1.0f / 45.0f, false);
    }

    std::string m_temp;
    std::filesystem::path m_previous;
    Entity* crate = nullptr;
};
