#pragma once

#include "platform/framework/VelmConfigStrategy.h"

// Where each component's settings live. All share the deployment's password setting (see FixedConfigStrategy).

namespace VelmPostProcess {

/// The `type` of the strategies that take one. With any other value they name no table.
enum ConfigType : int {
    PostProcessTable = 0,
    AlgorithmTable = 1,
    KmInfraredConfig = 99, ///< only for PostProcessIrConfigStrategy
};

/// The main database, keys "H3.*".
class PostProcessConfigStrategy : public FixedConfigStrategy {
public:
    explicit PostProcessConfigStrategy(int type = PostProcessTable);
    static PostProcessConfigStrategy* getInst();
};

/// The main database, keys "R37.*".
class PostProcessGenenalConfigStrategy : public FixedConfigStrategy {
public:
    explicit PostProcessGenenalConfigStrategy(int type = PostProcessTable);
    static PostProcessGenenalConfigStrategy* getInst();
};

/// The same keys as the general strategy; with KmInfraredConfig, "KM_IR.*" of the post-processing database.
class PostProcessIrConfigStrategy : public FixedConfigStrategy {
public:
    explicit PostProcessIrConfigStrategy(int type = PostProcessTable);
    static PostProcessIrConfigStrategy* getInst();
};

/// The post-processing database, keys "KM_LASER.*".
class LaserPostProcessConfigStrategy : public FixedConfigStrategy {
public:
    LaserPostProcessConfigStrategy();
    static LaserPostProcessConfigStrategy* getInst();
};

/// The application's own settings: the main database, table "common", no prefix.
class ConfigStrategy : public FixedConfigStrategy {
public:
    ConfigStrategy();
    static ConfigStrategy* instance();

    /// Takes no lock.
    virtual void setTableName(QString name);
};

} // namespace VelmPostProcess

/// The algorithms' own database, for the store of a laser engine wrapper.
class LaserPostConfigStrategy : public FixedConfigStrategy {
public:
    LaserPostConfigStrategy();
};

/// The same keys, for the store of an infrared worker.
class PostIrCloudConfigStrategy : public FixedConfigStrategy {
public:
    PostIrCloudConfigStrategy();
};
