#pragma once

#include "Core/Containers/HashMap.h"
#include "Core/Text/String.h"

// Creates objects by key. The engine's object factory is
// AbstractFactory<Object, String>: class name -> creator function (no
// arguments, returns a new object that the caller owns). Its table is a
// HashMapPtr of 16 buckets; registering a name again adds a second pair,
// which is the one found from then on. Registrations are never removed.
template <class T, class Key>
class AbstractFactory
{
public:
    typedef T* (*CreateFn)();

    // The one factory of the system, created empty on first use and
    // destroyed when the engine library unloads.
    static AbstractFactory& GetInstance();

    // A new object made by the creator registered under key, or null.
    T* Create(Key const& key)
    {
        CreateFn* fn = m_creators.Find(key);
        return fn && *fn ? (*fn)() : nullptr;
    }

    void RegisterCreateFn(Key const& key, CreateFn fn) { *m_creators.Insert(key) = fn; }

private:
    AbstractFactory() = default;
    AbstractFactory(AbstractFactory const&) = delete;
    AbstractFactory& operator=(AbstractFactory const&) = delete;

    HashMapPtr<Key, CreateFn, 16> m_creators;
};

template <class T, class Key>
AbstractFactory<T, Key>& AbstractFactory<T, Key>::GetInstance()
{
    static AbstractFactory instance;
    return instance;
}

class Object;
// The engine's instance lives in the engine library (ObjectPackage.cpp).
extern template class AbstractFactory<Object, String>;
typedef AbstractFactory<Object, String> ObjectFactory;

// A registration object: a global of this type registers a class with the
// object factory while the engine library loads, e.g.
//     static FactoryRegistration registration("Zone", [] { return static_cast<Object*>(new Zone); });
struct FactoryRegistration
{
    FactoryRegistration(char const* className, Object* (*create)())
    {
        ObjectFactory::GetInstance().RegisterCreateFn(String(className), create);
    }
};
