#ifndef KVT_DEMO_TERRAINGL_H
#define KVT_DEMO_TERRAINGL_H

class TerrainHeightmap;

namespace Kvt {
namespace GL {
class Mesh;
class ProgramData;
class Texture2D;
class Texture3D;
} // namespace GL
} // namespace Kvt

// What the fractal terrain hands to GL from its heightmap: the height
// texture with the maximum mipmaps, the cloud volume, and the proxy patch
// meshes. On the GL thread.
namespace TerrainGL {

// Storage R32F of 2^n x 2^n with all n + 1 levels, trilinear minification,
// edges clamped; level 0 is the first 2^n samples of the first 2^n rows (the
// last row and column stay in memory only), level i the i-th mipmap.
void upload_heights(const TerrainHeightmap &terrain, Kvt::GL::Texture2D &texture);

// Storage R8 of 128 x 128 x 32 with one level, linear minification, and the
// cloud volume uploaded.
void upload_clouds(Kvt::GL::Texture3D &texture);

// Patch (i, j) into an empty VERTEX3 mesh: its vertices row by row, then one
// triangle strip per row of cells.
void build_patch_mesh(const TerrainHeightmap &terrain, unsigned i, unsigned j, Kvt::GL::Mesh &mesh);

// How thick the valley clouds are where they fully cover: the terrain
// stage's low, hiding clouds.
constexpr float CLOUDS_DENSITY = 0.05f;

// The uniforms the terrain's shaders (and the greetings, which share them)
// read: world to heightmap coordinates, the texel size, the level the
// height search starts at, and the clouds' scale, level, colour and density.
void set_shader_data(const TerrainHeightmap &terrain, Kvt::GL::ProgramData &data);

} // namespace TerrainGL

#endif
