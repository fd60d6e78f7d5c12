#pragma once

namespace VelmAlgorithm {

/// Tuning of a fusion at several resolutions. Carried: frames are fused at one resolution, the job's point distance.
struct MultiFusionParam {
    // Named as the keys of the host's "setMultiFusionParams".
    bool useCylinder = true;
    float minCylinderRadius = 0.5F;
    float maxCylinderRadius = 1.5F;
    int treeDepth = 10;
    float ptDis = 0.5F;
    int resolutionLevel = 2;
    float samplesPerNode = 4.0F;
    bool writeDensity = false;
    float maxPtDis = 0.0F;
    int minPtNum = 0;
    bool useFusionDirection = false;
    float tsdfWeightThr = 15.0F;
    float dirNormThr = 0.0F;
    float upsampleWeightThr = 1.0F;
    int fusRing = 1;
    bool partialMode = false;
    float partialThr = 6.0F;
    float fusThr = 1.0F;
    bool laserMode = false;

    /// The rest of the option block, which no message sets and nothing reads.
    struct Reserved {
        bool option1 = true;
        float option2 = 0.2F;
        bool option3 = false;
        bool option4 = false;
        float option5 = 0.025F;
        bool option6 = false;
        int option7 = 0;
        float option8 = -0.8F;
        bool option9 = true;
        int option10 = 500;
        bool option11 = false;
        int option12 = 2;
        bool option13 = true;
        bool option14 = false;
        float option15 = 1.0F;
        float option16 = 1.0F;
        float option17 = 1.1F;
    } reserved;
};

} // namespace VelmAlgorithm
