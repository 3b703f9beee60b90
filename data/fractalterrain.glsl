// The fractal terrain, ray-marched over its heightmap. The proxy patches
// cover the land from above; each of their pixels sends a ray from the eye
// over the heightmap's maximum mipmaps, and the land it meets is lit by the
// sun and seen through the valley clouds and the haze. Rays that find no
// land leave the sky to show. The proxy's own depth is kept: the land lies
// at or behind it, and a shader that wrote depth would have every layer of
// proxy marched in full before the depth test could drop the hidden ones,
// which costs the frame two to three times as much.
import kvt_interface;
import terrain_march;

#pragma KVT stage(vertex)
void main()
{
	out vec3 world_position = vertex.xyz;
	gl_Position = projection_matrix*(eye_obj_matrix*vertex);
	passthrough;
}

#pragma KVT stage(fragment)
// Whether the eye is beneath the proxy, set by the terrain for each view.
uniform int eye_under_proxy;

vec3 land_color(vec3 p)
{
	// The point lies on the land, so its own height is p.z: two fetches
	// one sample ahead give the slope.
	float e = texel_size;
	vec3 normal = normalize(vec3(p.z-land_height(p.xy+vec2(e, 0.0)), p.z-land_height(p.xy+vec2(0.0, e)), e));
	// Grain of one noise voxel per heightmap sample breaks up the colours.
	float grain = texture(clouds, p*noise_scale).r;
	float slope = 1.0-normal.z;
	vec3 low = mix(vec3(0.05, 0.07, 0.03), vec3(0.09, 0.1, 0.04), grain);
	vec3 rock = mix(vec3(0.12, 0.09, 0.08), vec3(0.2, 0.16, 0.13), grain);
	vec3 snow = vec3(0.75, 0.75, 0.8);
	vec3 base = mix(low, rock, smoothstep(0.25, 0.5, slope+grain*0.1));
	base = mix(base, snow, smoothstep(150.0, 220.0, p.z+grain*40.0)*smoothstep(0.6, 0.3, slope));
	float sun = max(dot(normal, normalize(sun_direction)), 0.0);
	vec3 sky_light = mix(haze_color, vec3(0.05, 0.06, 0.2), normal.z*0.5+0.5)*0.6;
	return base*(sun*sun_color*1.6+sky_light);
}

void main()
{
	// The eye in world space: the proxies are drawn unplaced, so their
	// object space is the world.
	mat3 turn = mat3(eye_obj_matrix);
	vec3 eye = -(transpose(turn)*eye_obj_matrix[3].xyz);
	vec3 direction = normalize(world_position-eye);
	// From above, the land lies beyond the proxy, whose patches enclose
	// cells of level 5; from below the proxy the eye itself is the start.
	// A back face seen from above the proxy lies behind a front face, whose
	// walk went on past it: walking again would find nothing new.
	float t = gl_FrontFacing ? find_land(eye, direction, length(world_position-eye), min(start_lod, 5))
		: eye_under_proxy!=0 ? find_land(eye, direction, 0.0, start_lod) : -1.0;
	if(t<0.0)
		discard;
	vec3 hit = eye+direction*t;
	vec4 air = air_between(eye, hit);
	frag_color = vec4(land_color(hit)*air.a+air.rgb, 1.0);
}
