// The walk of a ray over the terrain's heightmap, whose mipmap levels hold
// the maximum of the heights below them. A cell whose highest sample lies
// below the ray is skipped whole and the walk climbs a level; one the ray
// dips into is entered a level finer; in the cells of the search level the
// ray is followed in short steps over the bilinear surface between the
// samples and the crossing interpolated.
import terrain_world;

uniform sampler2D heightmap;

#pragma KVT stage(fragment)
// The walk gives up after this many steps, which only rays skimming the
// land into the far haze need. A step fetches one height: a cell's maximum
// or the surface under one point of a search.
const int max_steps = 200;
// Near the eye, cells of this level (four samples wide) are searched in
// steps of one sample instead of being walked further down. Beyond
// search_distance the searched cells double in size with the distance, so
// that a step stays about as long as a pixel is wide at 640 x 360.
const int search_lod = 2;
const float search_distance = 200.0;

// Height of the land at a world place, from level 0 with bilinear filtering
// between samples.
float land_height(vec2 p)
{
	return textureLod(heightmap, p*scale+0.5/vec2(textureSize(heightmap, 0)), 0.0).r;
}

// The first distance at which the ray from the eye along direction
// (normalised) meets the land; negative when it meets none. The walk
// starts at distance start, at the level given. Every pass of the loop
// fetches one height, so that neighbouring pixels, drawn together, wait
// little for one another: a cell being searched takes five passes.
float find_land(vec3 eye, vec3 direction, float start, int first_lod)
{
	vec2 extent = vec2(textureSize(heightmap, 0))*texel_size;
	vec2 inverse_dir = 1.0/max(abs(direction.xy), vec2(1e-6))*sign(direction.xy+vec2(1e-12));
	int lod = first_lod;
	float t = start;
	// While a cell is searched: the steps left, their length and how far
	// above the land the last one was, and
	// where that was.
	int steps_left = 0;
	float step_length = 0.0;
	float above = 0.0;
	float searched_t = -1.0;
	for(int i=0; i<max_steps; ++i)
	{
		vec3 p = eye+direction*t;
		if(p.x<0.0 || p.y<0.0 || p.x>=extent.x || p.y>=extent.y)
			return -1.0;
		if(steps_left==0)
		{
			int finest = search_lod+int(max(log2(t/search_distance), 0.0));
			float cell_size = texel_size*exp2(float(lod));
			vec2 cell = floor(p.xy/cell_size);
			// Where the ray leaves the cell.
			vec2 exits = (cell+step(0.0, direction.xy))*cell_size;
			vec2 t_exits = (exits-eye.xy)*inverse_dir;
			float t_exit = max(min(t_exits.x, t_exits.y), t);
			if(lod<=finest)
			{
				// Search the cell: its entry and four steps to its exit. The
				// entry is where the last search ended when the walk comes
				// straight back down to it; that height is known.
				steps_left = 5;
				step_length = (t_exit-t)*0.25;
				lod = finest;
				if(t-searched_t<texel_size*0.02)
				{
					steps_left = 4;
					t += step_length;
					p = eye+direction*t;
				}
			}
			else
			{
				float top = texelFetch(heightmap, ivec2(cell), lod).r;
				if(min(p.z, eye.z+direction.z*t_exit)>top)
				{
					// Wholly above the cell's highest sample: skip it, coarser.
					t = t_exit+texel_size*0.01;
					lod = min(lod+1, start_lod);
				}
				else
				{
					// Down to the cell's top, then look closer.
					if(p.z>top && direction.z<0.0)
						t = (top-eye.z)/direction.z;
					--lod;
				}
				continue;
			}
		}
		float next_above = p.z-land_height(p.xy);
		if(next_above<=0.0)
		{
			// A ray that enters a cell below the surface grazed the cell
			// before between two steps: it meets the land there.
			return steps_left==5 ? t : t-step_length*next_above/(next_above-above);
		}
		above = next_above;
		searched_t = t;
		--steps_left;
		if(steps_left>0)
			t += step_length;
		else
		{
			t += texel_size*0.01;
			++lod;
		}
	}
	return -1.0;
}
