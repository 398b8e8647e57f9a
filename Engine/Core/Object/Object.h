#pragma once

#include "Core/Text/String.h"

class GFile;
class ObjectPackage;

// Base of every engine object that is stored in files and created by class
// name through the object factory (AbstractFactory<Object, String>). An
// object knows its name and the ObjectPackage that created or loaded it.
//
// Stored form of the base class: the name's byte count (signed 32-bit
// little-endian, terminator included) and the name's bytes; derived classes
// write their own data after it.
class Object
{
public:
    virtual ~Object();
    // Reads the stored form. A byte count of 1 or more replaces the name; a
    // smaller one leaves it. False when the data is cut short or the count
    // does not fit the file; derived classes return false for data they
    // cannot use, and the package then refuses the object.
    virtual bool Load(GFile* file);
    // Writes the stored form; false when a write failed.
    virtual bool Save(GFile* file);
    // The name under which the class is registered with the factory.
    virtual char const* GetClassNameA() const;

    // Tells the package (if any) to forget this object.
    void RemoveFromPackage();

    String const& GetName() const { return m_name; }
    void SetName(String const& name) { m_name = name; }
    ObjectPackage* GetPackage() const { return m_package; }
    void SetPackage(ObjectPackage* package) { m_package = package; }

protected:
    Object();
    explicit Object(char const* name);
    Object(Object const& other);
    Object& operator=(Object const& other);

    String m_name;
    ObjectPackage* m_package;
};
