// The mirror balls on a page: seen from a fixed place in front of them, a
// page of "scale" (its aspect) by 2, in a room of their own: sky above, a
// chequered floor below.
import mirrorballs_trace;

#pragma KVT stage(vertex)
layout(location=0) in vec4 vertex;
void main()
{
	out vec2 page_position = vertex.xy*scale;
	gl_Position = vec4(vertex.xy, 0.0, 1.0);
}

#pragma KVT stage(fragment)
// Eye 12 units in front of the group; the page's height shows about 10
// units there (chosen by eye, so the turning group keeps clear of the
// edges).
const vec3 eye = vec3(0.0, -12.0, 0.0);
const float focal = 2.4;
// The page's pixels a screen pixel covers. The magazine draws the page at
// least 1024 pixels high and shows it smaller: at 1280x720 some 560 pixels
// high where it is nearest, 1.8 of the page's pixels to a screen pixel. A
// floor filtered over one of the page's pixels keeps squares a little
// larger, which the screen then samples into noise of its own.
const float page_pixels = 2.0;

// The floor's squares as a pixel sees them: +1 on the first half of each
// unit of x, -1 on the second, averaged over a box of width w around x.
// Its integral is a triangle wave, so the average is a difference of two.
vec2 filtered_squares(vec2 x, vec2 w)
{
	vec2 lo = x-0.5*w;
	vec2 hi = x+0.5*w;
	return ((0.5-abs(fract(hi)-0.5))-(0.5-abs(fract(lo)-0.5)))/w;
}

vec3 surroundings(vec3 dir, vec3 dir_dx, vec3 dir_dy)
{
	vec3 sky = mix(vec3(0.6, 0.45, 0.3), vec3(0.05, 0.12, 0.4), sqrt(max(dir.z, 0.0)));
	if(dir.z>=-0.02)
		return sky;
	float depth = -dir.z;
	vec2 tile = dir.xy/depth*3.0;
	// The pixel's footprint on the floor, from the ray's differentials: the
	// box around the parallelogram that the neighbouring pixels' rays
	// span, as wide as a screen pixel (see page_pixels). A pixel seeing
	// many squares gets their mean, one seeing part of a square a crisp
	// edge. The least width keeps the box's average clear of the rounding
	// of fract() far out.
	vec2 tile_dx = (3.0*dir_dx.xy+tile*dir_dx.z)/depth;
	vec2 tile_dy = (3.0*dir_dy.xy+tile*dir_dy.z)/depth;
	vec2 w = max(page_pixels*(abs(tile_dx)+abs(tile_dy)), vec2(1e-3));
	vec2 f = filtered_squares(tile, w);
	float check = 0.5-0.5*f.x*f.y;
	vec3 floor_color = mix(vec3(0.03), vec3(0.5), check);
	// The floor fades into the horizon's haze.
	return mix(floor_color, sky, exp(dir.z*12.0));
}

void main()
{
	vec3 ray = vec3(page_position.x, focal, page_position.y);
	vec3 dir = normalize(ray);
	// The page is affine in the pixels, so its derivatives are exact here,
	// before any path branches off; the unit direction turns by the part of
	// the ray's change across it.
	vec2 across = dFdx(page_position);
	vec2 up = dFdy(page_position);
	vec3 ray_dx = vec3(across.x, 0.0, across.y);
	vec3 ray_dy = vec3(up.x, 0.0, up.y);
	float len = length(ray);
	frag_color = vec4(trace_balls(eye, dir, (ray_dx-dir*dot(dir, ray_dx))/len, (ray_dy-dir*dot(dir, ray_dy))/len), 1.0);
}
