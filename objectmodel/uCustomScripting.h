#pragma once
// What a script sees: named object references and the methods it may call.

#include <string>

#include "objectmodel/XOM.h"

namespace trovisk {

// The data kind of a script method's result.
enum TCustomTypeKind {
  ctkNone, ctkInteger, ctkChar, ctkEnumeration, ctkFloat, ctkString, ctkSet, ctkClass,
  ctkMethod, ctkWChar, ctkLString, ctkWString, ctkVariant, ctkArray, ctkRecord, ctkInterface
};
TROVISK_ENUM(TCustomTypeKind, "ctkNone", "ctkInteger", "ctkChar", "ctkEnumeration", "ctkFloat", "ctkString",
             "ctkSet", "ctkClass", "ctkMethod", "ctkWChar", "ctkLString", "ctkWString", "ctkVariant", "ctkArray",
             "ctkRecord", "ctkInterface")

class TCustomScriptObject : public TXOMObject {
  TROVISK_CLASS(TCustomScriptObject, TXOMObject)
public:
  void AssignObject(const TPersistent* Source) override;

  std::string ObjectName;
  TPersistent* ObjectRef = nullptr;  // not owned
};

class TCustomScriptObjects : public TXOMClassOf<TCustomScriptObject> {
  TROVISK_CLASS(TCustomScriptObjects, TXOMClassOf<TCustomScriptObject>)
public:
  using TXOMClassOf::TXOMClassOf;
  // The first object named Name (letter case ignored); none.
  TCustomScriptObject* FindObject(const std::string& Name) const;
  // The object named Name, added when missing, now referring to Ref.
  TCustomScriptObject* AddObject(const std::string& Name, TPersistent* Ref);
  // A copy of every object of Source, also of names and identities already here.
  void AddCopiesOf(const TCustomScriptObjects* Source);
};

class TCustomScriptMethod : public TXOMObject {
  TROVISK_CLASS(TCustomScriptMethod, TXOMObject)
public:
  std::string MethodName;
  int32_t ParameterCount = 0;
  TCustomTypeKind ResultDataKind = ctkNone;
};

class TCustomScriptMethods : public TXOMClassOf<TCustomScriptMethod> {
  TROVISK_CLASS(TCustomScriptMethods, TXOMClassOf<TCustomScriptMethod>)
public:
  using TXOMClassOf::TXOMClassOf;
  void AddCopiesOf(const TCustomScriptMethods* Source);
};

}  // namespace trovisk
