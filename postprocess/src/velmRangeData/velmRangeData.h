#pragma once

#include "platform/data/RangeData.h"

#include <QtGlobal>

#include <string>
#include <vector>

// For components outside the plug-in: nothing in it makes a velmRangeData.
namespace velmScan {

/// Wide text to UTF-8 and back. Null gives the empty string.
Q_DECL_EXPORT std::string TextToAscii(const wchar_t* text);
Q_DECL_EXPORT std::wstring AsciiToText(const char* text);

/// A scan that knows its range file. One thread at a time.
///
/// File operations return the codes of platform/data/Result.h. `R` is a rotation of nine values row by row and `T` a
/// translation of three; an operation that is given null for either does nothing.
class Q_DECL_EXPORT velmRangeData : public VelmAlgorithm::RangeData {
public:
    using RigidMatrix = VelmAlgorithm::RigidMatrix;
    using RefPtsData = VelmAlgorithm::RefPtsData;

    /// A depth grid. Cell (row, column) has the id `idList`[row * width + column], which indexes the other lists, or a
    /// negative one when it is empty.
    struct RangeDataInfo {
        int width = 0;
        int height = 0;
        std::vector<int> idList;
        std::vector<float> x, y, z;
        std::vector<unsigned char> r, g, b;
    };

    void setName(const wchar_t* name) { name_ = name ? name : L""; }
    void setDirectory(const wchar_t* directory) { directory_ = directory ? directory : L""; }
    const wchar_t* getName() const { return name_.c_str(); }
    const wchar_t* getDirectory() const { return directory_.c_str(); }

    /// The directory must bring its own separator.
    std::wstring getFullPath() const { return directory_ + name_ + L'.' + extension_; }

    /// Replaces the points by those of the grid and computes their normals; cells with an id outside the lists are
    /// logged and stay empty. Returns 0, or -1 when a list is empty.
    int setData(int gridWidth, int gridHeight, const std::vector<int>& idList, const std::vector<float>& x,
                const std::vector<float>& y, const std::vector<float>& z);

    /// The same, with colours unless a channel is empty. A channel that is too short gives 0.
    int setData(const RangeDataInfo& info);

    int getValidFN() const;

    void resetRT() { RT = RigidMatrix(); }
    void getTransformation(double* R, double* T) const { matrix2Double(RT, R, T); }
    void setTransformation(const double* R, const double* T) { double2Matrix(R, T, RT); }
    void getTransformation(RigidMatrix& transform) const { transform = RT; }
    void setTransformation(const RigidMatrix& transform) { RT = transform; }
    static void matrix2Double(const RigidMatrix& transform, double* R, double* T);
    static void double2Matrix(const double* R, const double* T, RigidMatrix& transform);
    static void pointMultiRT(const RigidMatrix& transform, Eigen::Vector3d& point) { point = transform.apply(point); }

    /// A `second` whose rotation is all zeros means that there is one camera.
    void setCameraTransformation(const RigidMatrix& first, const RigidMatrix& second);

    /// Move the reference points by `RT`, and by its inverse.
    void RefPt();
    void inverseRefPt();

    std::vector<RefPtsData>& get_codePts() { return codePts_; }
    void set_codePts(const std::vector<RefPtsData>& points) { codePts_ = points; }

    /// Kept for their callers; they have no effect.
    void clearCodePts() {}
    void resetRefPts() {}

    /// Change one thing in the file at the full path, and nothing in the object.
    int updateRT(const RigidMatrix& transform) const;
    int updateRT() const { return updateRT(RT); }
    int updateRefPts() const;
    int updateBySample() const;

    /// Reads the file and turns the normals towards the scanner; unless `quick`, it recomputes them first. The form
    /// without a path also notes whether the file's markers are code points, which later loads and saves then drop.
    int loadData(bool quick);
    int loadData(const wchar_t* path, bool quick);

    /// Either form also stores `RT` in the file at the full path, if there is one.
    int saveData() { return saveData(getFullPath().c_str()); }
    int saveData(const wchar_t* path);

    /// One line a point, with six decimals: its position and, when every point has one, its normal.
    int saveAsc(const wchar_t* path) const;

private:
    void moveRefPts(const RigidMatrix& transform);
    void orientNormals();
    void classifyRefPts();

    std::wstring name_ = L"Object";
    std::wstring directory_ = L"./";
    std::wstring extension_ = L"rge";
    bool holdsCodePts_ = false; ///< `refPts` holds code points and not reference points.
    std::vector<RefPtsData> codePts_;
};

} // namespace velmScan
